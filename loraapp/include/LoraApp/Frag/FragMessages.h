#pragma once
// Commands of the fragmented data block transport package (FPort 201).
// Multi-byte fields are little-endian; session indexes are two bits.
// ChecksumReq/ChecksumAns (0x80) and CompleteReq (0x90) are our own: a
// device reports the checksum of the file it rebuilt and gets a verdict,
// then reports that it is done.
#include <cstdint>
#include <vector>

#include "LoraApp/Messages/Message.h"

namespace NRV {
namespace LoRa {
namespace Frag {
namespace Messages {

using NRV::LoRa::Messages::DownlinkAnswer;
using NRV::LoRa::Messages::DownlinkMessage;
using NRV::LoRa::Messages::DownlinkRequest;
using NRV::LoRa::Messages::PackageVersionAns;
using NRV::LoRa::Messages::PackageVersionReq;
using NRV::LoRa::Messages::UplinkAnswer;
using NRV::LoRa::Messages::UplinkRequest;

constexpr int FPORT = 201;
// Bytes before the data of a DataFragment.
constexpr uint32_t DATA_FRAGMENT_HEADER = 3;
// Fragment numbers are 14 bits on the air.
constexpr uint16_t FRAGMENT_NUMBER_MASK = 0x3FFF;

// A device's report on a session. It is an answer by kind, but it is not
// matched to a request: devices send it when the status request reaches
// them (a multicast request), so the session reads it from the uplinks.
class FragSessionStatusAns : public UplinkAnswer {
public:
    FragSessionStatusAns() : UplinkAnswer(0x01, 5) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override { return valid && !notEnoughMemory; }

    uint8_t sessionIndex = 0;
    uint16_t receivedCount = 0;
    uint8_t missingCount = 0;
    uint8_t status = 0;
    bool notEnoughMemory = false;
};

class FragSessionStatusReq : public DownlinkRequest {
public:
    FragSessionStatusReq() : DownlinkRequest(0x01, 2, nullptr) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t sessionIndex = 0;
    // Set: every device answers; clear: only those still missing fragments.
    bool participants = false;
};

class FragSessionSetupAns : public UplinkAnswer {
public:
    FragSessionSetupAns() : UplinkAnswer(0x02, 2) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override {
        return valid && !wrongDescriptor && !indexNotSupported && !notEnoughMemory && !encodingUnsupported;
    }

    uint8_t sessionIndex = 0;
    bool wrongDescriptor = false;
    bool indexNotSupported = false;
    bool notEnoughMemory = false;
    bool encodingUnsupported = false;
};

class FragSessionSetupReq : public DownlinkRequest {
public:
    FragSessionSetupReq() : DownlinkRequest(0x02, 11, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    // Byte 1: session index in bits 5..4, group mask in bits 3..0.
    uint8_t sessionByte() const;
    void setSessionByte(uint8_t byte);
    // Byte 5: fragmentation matrix in bits 5..3, block-ack delay in bits 2..0.
    uint8_t controlByte() const;
    void setControlByte(uint8_t byte);

    uint8_t groupMask = 0;
    uint8_t sessionIndex = 0;
    uint16_t fragmentCount = 0;
    uint8_t fragmentSize = 0;
    uint8_t fragmentationMatrix = 0;
    uint8_t blockAckDelay = 0;
    // Zero bytes that fill the last fragment.
    uint8_t padding = 0;
    uint32_t descriptor = 0;
    FragSessionSetupAns answer;
};

class FragSessionDeleteAns : public UplinkAnswer {
public:
    FragSessionDeleteAns() : UplinkAnswer(0x03, 2) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;
    bool isOk() const override { return valid && !sessionDoesNotExist; }

    uint8_t sessionIndex = 0;
    bool sessionDoesNotExist = false;
};

class FragSessionDeleteReq : public DownlinkRequest {
public:
    FragSessionDeleteReq() : DownlinkRequest(0x03, 2, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t sessionIndex = 0;
    FragSessionDeleteAns answer;
};

// One data or parity fragment. Numbers start at 1 for the first data
// fragment; parity fragments follow the last data fragment's number.
class DataFragment : public DownlinkRequest {
public:
    DataFragment() : DownlinkRequest(0x08, DATA_FRAGMENT_HEADER, nullptr) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    // Takes the fragment's bytes (at most 255: the length is one byte on
    // the air; more throws std::length_error) and sets the command's size.
    void setData(const uint8_t* bytes, std::size_t count);
    void setData(const std::vector<uint8_t>& bytes) { setData(bytes.data(), bytes.size()); }
    const std::vector<uint8_t>& data() const { return m_data; }
    uint8_t dataLength() const { return static_cast<uint8_t>(m_data.size()); }

    uint8_t sessionIndex = 0;
    uint16_t fragmentNumber = 0;

private:
    std::vector<uint8_t> m_data;
};

class ChecksumAns : public DownlinkAnswer {
public:
    ChecksumAns() : DownlinkAnswer(0x80, 2) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    uint8_t sessionIndex = 0;
    bool correct = false;
};

class ChecksumReq : public UplinkRequest {
public:
    ChecksumReq() : UplinkRequest(0x80, 10, &answer) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    uint8_t sessionIndex = 0;
    uint64_t checksum = 0;
    ChecksumAns answer;
};

class CompleteReq : public UplinkRequest {
public:
    CompleteReq() : UplinkRequest(0x90, 2, nullptr) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    uint8_t sessionIndex = 0;
};

}  // namespace Messages
}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
