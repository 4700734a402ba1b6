/*
 * Clock synchronisation commands as message classes: the device's time request and the time answer
 * sent back, the periodicity request with the device's answer to it, and the forced resync, which
 * has no answer object. Each request holds its answer as a member and passes that member's address
 * to its base, so the decoded request and the answer built for it live in one object. A request
 * and its answer pass the same first number to their bases.
 */
#pragma once
// Commands of the clock synchronisation package (FPort 202). Times are GPS
// seconds; multi-byte fields are little-endian.
#include <cstdint>

#include "LoraApp/Messages/Message.h"

namespace NRV {
namespace LoRa {
namespace ClkSync {
namespace Messages {

using NRV::LoRa::Messages::DownlinkAnswer;
using NRV::LoRa::Messages::DownlinkMessage;
using NRV::LoRa::Messages::DownlinkRequest;
using NRV::LoRa::Messages::UplinkAnswer;
using NRV::LoRa::Messages::UplinkRequest;
using NRV::LoRa::Messages::PackageVersionAns;
using NRV::LoRa::Messages::PackageVersionReq;

constexpr int FPORT = 202;

class AppTimeAns : public DownlinkAnswer {
public:
    AppTimeAns() : DownlinkAnswer(0x01, 6) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    int32_t timeCorrection = 0;
    uint8_t token = 0;
};

class AppTimeReq : public UplinkRequest {
public:
    // The answer member is constructed after the base is given its address; the base gets only the
    // pointer here.
    AppTimeReq() : UplinkRequest(0x01, 6, &answer) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    uint32_t deviceTime = 0;
    bool answerRequired = false;
    uint8_t token = 0;
    AppTimeAns answer;
};

class DeviceAppTimePeriodicityAns : public UplinkAnswer {
public:
    DeviceAppTimePeriodicityAns() : UplinkAnswer(0x02, 6) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    bool notSupported = false;
    uint32_t deviceTime = 0;
};

class DeviceAppTimePeriodicityReq : public DownlinkRequest {
public:
    // The device's answer decodes into the member passed here, where onAnswer and
    // requestPeriodicity can read it.
    DeviceAppTimePeriodicityReq() : DownlinkRequest(0x02, 2, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    // The device asks for the time every 128 * 2^period seconds.
    uint8_t period = 0;
    DeviceAppTimePeriodicityAns answer;
};

class ForceDeviceResyncReq : public DownlinkRequest {
public:
    // No answer object is attached, unlike the other two requests.
    ForceDeviceResyncReq() : DownlinkRequest(0x03, 2, nullptr) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t transmissions = 0;
};

}  // namespace Messages
}  // namespace ClkSync
}  // namespace LoRa
}  // namespace NRV
