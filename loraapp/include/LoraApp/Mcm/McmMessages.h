#pragma once
// Commands of the remote multicast setup package (FPort 200). Multi-byte
// fields are little-endian; group ids are two bits.
#include <array>
#include <cstdint>

#include "LoraApp/Messages/Message.h"

namespace NRV {
namespace LoRa {
namespace MCM {
namespace Messages {

using NRV::LoRa::Messages::DownlinkMessage;
using NRV::LoRa::Messages::DownlinkRequest;
using NRV::LoRa::Messages::UplinkAnswer;
using NRV::LoRa::Messages::PackageVersionAns;
using NRV::LoRa::Messages::PackageVersionReq;

constexpr int FPORT = 200;

class McGroupStatusAns : public UplinkAnswer {
public:
    static constexpr int MAX_ENTRIES = 4;
    struct Entry {
        uint8_t groupId = 0;
        uint32_t address = 0;
    };

    McGroupStatusAns() : UplinkAnswer(0x01, 22) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    uint8_t totalGroups = 0;
    uint8_t answerGroupMask = 0;
    // The first MAX_ENTRIES entries; a count above that is read past.
    std::array<Entry, MAX_ENTRIES> entries{};
};

class McGroupStatusReq : public DownlinkRequest {
public:
    McGroupStatusReq() : DownlinkRequest(0x01, 2, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t requestGroupMask = 0;
    McGroupStatusAns answer;
};

class McGroupSetupAns : public UplinkAnswer {
public:
    McGroupSetupAns() : UplinkAnswer(0x02, 2) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override { return valid && !idError; }

    uint8_t status = 0;
    bool idError = false;
    uint8_t groupId = 0;
};

class McGroupSetupReq : public DownlinkRequest {
public:
    McGroupSetupReq() : DownlinkRequest(0x02, 30, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t groupId = 0;
    uint32_t multicastAddress = 0;
    // The group key encrypted with the device's key-encryption key.
    std::array<uint8_t, 16> encryptedGroupKey{};
    uint32_t minFrameCounter = 0;
    uint32_t maxFrameCounter = 0;
    McGroupSetupAns answer;
};

class McGroupDeleteAns : public UplinkAnswer {
public:
    McGroupDeleteAns() : UplinkAnswer(0x03, 2) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override { return valid && !groupUndefined; }

    uint8_t status = 0;
    uint8_t groupId = 0;
    bool groupUndefined = false;
};

class McGroupDeleteReq : public DownlinkRequest {
public:
    McGroupDeleteReq() : DownlinkRequest(0x03, 2, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t groupId = 0;
    McGroupDeleteAns answer;
};

// Answer to a class B or class C session request.
class McClassXSessionAns : public UplinkAnswer {
public:
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override { return valid && !groupUndefined && !frequencyError && !dataRateError; }

    const char sessionClass;
    uint8_t status = 0;
    uint8_t groupId = 0;
    bool groupUndefined = false;
    bool frequencyError = false;
    bool dataRateError = false;
    // Seconds until the session starts (24 bits on the air, signed).
    int32_t timeToStart = 0;

protected:
    McClassXSessionAns(uint8_t cid, char sessionClass) : UplinkAnswer(cid, 5), sessionClass(sessionClass) {}
};

class McClassCSessionAns : public McClassXSessionAns {
public:
    McClassCSessionAns() : McClassXSessionAns(0x04, 'C') {}
};

class McClassBSessionAns : public McClassXSessionAns {
public:
    McClassBSessionAns() : McClassXSessionAns(0x05, 'B') {}
};

// Fields common to the class B and class C session requests.
class McClassXSessionReq : public DownlinkRequest {
public:
    uint32_t encode(uint8_t* out, uint32_t room) const override;
    // The session's length in seconds from its time-out field: 2^timeout for
    // class C, 128 * 2^timeout for class B; 0 for a time-out of 32 or more.
    virtual uint32_t sessionDurationSeconds() const = 0;

    const char sessionClass;
    uint8_t groupId = 0;
    // Start of the session, GPS seconds.
    uint32_t sessionTime = 0;
    uint8_t sessionTimeout = 0;
    uint32_t frequencyHz = 0;
    uint8_t dataRate = 0;

protected:
    McClassXSessionReq(uint8_t cid, char sessionClass, UplinkAnswer* answer)
        : DownlinkRequest(cid, 11, answer), sessionClass(sessionClass) {}
    // Byte 6 of the request: the time-out, with class B's periodicity.
    virtual uint8_t timeoutByte() const { return sessionTimeout & 0x0F; }
};

class McClassCSessionReq : public McClassXSessionReq {
public:
    McClassCSessionReq() : McClassXSessionReq(0x04, 'C', &answer) {}
    uint32_t sessionDurationSeconds() const override;

    McClassCSessionAns answer;
};

class McClassBSessionReq : public McClassXSessionReq {
public:
    McClassBSessionReq() : McClassXSessionReq(0x05, 'B', &answer) {}
    uint32_t sessionDurationSeconds() const override;

    uint8_t pingSlotPeriodicity = 0;
    McClassBSessionAns answer;

protected:
    uint8_t timeoutByte() const override;
};

}  // namespace Messages
}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
