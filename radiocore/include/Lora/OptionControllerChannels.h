#pragma once
// Requests that set up the device's channels and its class B frequencies.
#include <cstddef>
#include <cstdint>

#include "Lora/OptionController.h"

// NewChannelReq: ChIndex, frequency (3 bytes) and DrRange, given as ready
// bytes. The command stays empty until they are given.
class UplinkChannelController : public OptionController {
public:
    static constexpr uint8_t CID = 0x07;
    static constexpr uint16_t LENGTH = 6;

    UplinkChannelController() = default;

    void buildCommand() override {}
    bool setPayload(const uint8_t* bytes, std::size_t count) override;
};

// DlChannelReq: ChIndex and frequency (3 bytes), given as ready bytes. The
// command stays empty until they are given.
class DownlinkChannelController : public OptionController {
public:
    static constexpr uint8_t CID = 0x0A;
    static constexpr uint16_t LENGTH = 5;

    DownlinkChannelController() = default;

    void buildCommand() override {}
    bool setPayload(const uint8_t* bytes, std::size_t count) override;
};

// PingSlotChannelReq: the ping-slot frequency in 100 Hz units and datarate.
class PingSlotChannelController : public OptionController {
public:
    static constexpr uint8_t CID = 0x11;
    static constexpr uint16_t LENGTH = 5;

    PingSlotChannelController() : OptionController(CID, LENGTH) {}

    void buildCommand() override {}
    // Frequency in the low three bytes, the datarate in the top byte.
    void setParameter(uint32_t value) override;
};

// BeaconFreqReq: the beacon frequency in 100 Hz units.
class BeaconFrequencyController : public OptionController {
public:
    static constexpr uint8_t CID = 0x13;
    static constexpr uint16_t LENGTH = 4;

    BeaconFrequencyController() : OptionController(CID, LENGTH) {}

    void buildCommand() override {}
    // The frequency in the low three bytes; the top byte is ignored.
    void setParameter(uint32_t value) override;
};
