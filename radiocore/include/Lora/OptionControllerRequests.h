#pragma once
// Requests that change or query the device's radio settings.
#include <cstdint>

#include "Lora/OptionController.h"

// DevStatusReq: no parameters.
class DeviceStatusRequester : public OptionController {
public:
    static constexpr uint8_t CID = 0x06;
    static constexpr uint16_t LENGTH = 1;

    DeviceStatusRequester() : OptionController(CID, LENGTH) {}

    void buildCommand() override {}
};

// DutyCycleReq: MaxDCycle.
class DutyCycleController : public OptionController {
public:
    static constexpr uint8_t CID = 0x04;
    static constexpr uint16_t LENGTH = 2;

    DutyCycleController() : OptionController(CID, LENGTH) {}

    // No duty-cycle limit.
    void buildCommand() override;
    void setParameter(uint32_t value) override;
};

// RxParamSetupReq: DLSettings and the RX2 frequency in 100 Hz units.
class RxParamSetupController : public OptionController {
public:
    static constexpr uint8_t CID = 0x05;
    static constexpr uint16_t LENGTH = 5;

    RxParamSetupController() : OptionController(CID, LENGTH) {}

    // DLSettings 0 and the configured RX2 frequency; without a usable
    // configured frequency the command is left as it is.
    void buildCommand() override;
    // DLSettings in the low byte, the frequency in the three above it.
    void setParameter(uint32_t value) override;
};

// RxTimingSetupReq: the RX1 delay in seconds.
class RxTimingSetupController : public OptionController {
public:
    static constexpr uint8_t CID = 0x08;
    static constexpr uint16_t LENGTH = 2;

    RxTimingSetupController() : OptionController(CID, LENGTH) {}

    // The configured RX1 delay.
    void buildCommand() override;
    void setParameter(uint32_t value) override;
};

// TxParamSetupReq: the EIRP_DwellTime byte.
class TxParamSetupController : public OptionController {
public:
    static constexpr uint8_t CID = 0x09;
    static constexpr uint16_t LENGTH = 2;

    TxParamSetupController() : OptionController(CID, LENGTH) {}

    // Index of the first entry of the command's MaxEIRP table at or above
    // `maxEirp` (dBm); above the table the low four bits of the value.
    static uint8_t maxEirpIndex(uint8_t maxEirp);

    // From the configured maximum EIRP and dwell times.
    void buildCommand() override;
    void setParameter(uint32_t value) override;
};
