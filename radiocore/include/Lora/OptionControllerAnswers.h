#pragma once
// Answers to requests that the device sent in an uplink.
#include <cstdint>

#include "Lora/OptionController.h"

// LinkCheckAns: the best demodulation margin of one uplink and how many
// gateways received it.
class LinkCheckController : public OptionController {
public:
    static constexpr uint8_t CID = 0x02;
    static constexpr uint16_t LENGTH = 3;

    LinkCheckController() : OptionController(CID, LENGTH) {}

    // SNR (0.1 dB) a gateway needs to demodulate at this bandwidth (kHz) and
    // spreading factor.
    static int16_t requiredSnr(uint32_t bandwidthKhz, uint32_t spreadingFactor);

    // One reception of the uplink that carried LinkCheckReq; repeated
    // receptions of the same frame counter keep the best margin and are
    // counted. Makes the answer pending.
    void recordReception(uint32_t frameCounter, uint32_t bandwidthKhz, uint32_t spreadingFactor, int16_t snr);
    // Margin in dB.
    int8_t getMargin() const;
    uint8_t getGatewayCount() const;

    void buildCommand() override;

private:
    int32_t lastCounter = -1;
    int16_t bestMargin = INT16_MIN;  // 0.1 dB
    uint16_t gatewayCount = 0;
};

// DeviceTimeAns: the GPS time of the device's request.
class DeviceTimeController : public OptionController {
public:
    static constexpr uint8_t CID = 0x0D;
    static constexpr uint16_t LENGTH = 6;

    DeviceTimeController() : OptionController(CID, LENGTH) {}

    void buildCommand() override {}
    // `value`: milliseconds since the request was received, taken off the
    // current GPS time.
    void setParameter(uint32_t value) override;
};

// PingSlotInfoAns. It carries no parameters; the periodicity kept in byte 1
// is never sent.
class PingSlotInfoController : public OptionController {
public:
    static constexpr uint8_t CID = 0x10;
    static constexpr uint16_t LENGTH = 1;

    PingSlotInfoController() : OptionController(CID, LENGTH) {}

    void buildCommand() override {}
    void setParameter(uint32_t value) override;
};

// Our proprietary ping answer: echoes the RSSI and SNR of the device's ping.
class PingController : public OptionController {
public:
    static constexpr uint8_t CID = 0x80;
    static constexpr uint16_t LENGTH = 5;

    PingController() : OptionController(CID, LENGTH) {}

    // Keeps the ping's RSSI (dBm) and SNR (0.1 dB) and makes the answer pending.
    void setPingResponse(int16_t rssi, int16_t snr);

    void buildCommand() override;

private:
    int16_t rssi = 0;
    int16_t snr = 0;
};
