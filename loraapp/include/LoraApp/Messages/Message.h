#pragma once
// Application-layer package commands: the small binary commands that the
// multicast setup (port 200), fragmentation (port 201) and clock
// synchronisation (port 202) packages exchange with end devices.
//
// Downlink commands write themselves into a buffer (`encode`); uplink
// commands recognise and read themselves from one (`decode`). A request that
// expects an answer carries that answer object as one of its own members, so
// the endpoint can offer every uplink to the answers still awaited from a
// device. Requests are therefore neither copied nor moved: the pointer to the
// embedded answer would point into another object.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "LoraApp/Eui64.h"

namespace NRV {
namespace LoRa {
namespace Messages {

// Fields common to every command.
class Message {
public:
    // The command identifier: the byte that starts the command on the air.
    uint8_t cid() const { return m_cid; }
    // Downlink: the bytes `encode` needs; uplink: the least `decode` needs.
    // Both count the CID byte.
    uint32_t size() const { return m_size; }
    // The bytes after the CID.
    uint32_t payloadSize() const { return m_size == 0 ? 0 : m_size - 1; }

protected:
    Message(uint8_t cid, uint32_t size) : m_cid(cid), m_size(size) {}
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() = default;

    uint8_t m_cid;
    uint32_t m_size;
};

class DownlinkMessage : public Message {
public:
    // Sessions hand requests to the endpoint, which deletes them through
    // this base.
    virtual ~DownlinkMessage() = default;

    // Writes the command into `out` and answers the bytes written; 0 (and
    // nothing written) when `room` is below the command's size.
    virtual uint32_t encode(uint8_t* out, uint32_t room) const = 0;

    // Set by the endpoint from the network server's events.
    uint32_t downlinkId = 0;
    bool queued = false;
    bool sent = false;
    // The destination: a device or the multicast device of a group.
    Eui64 deviceEui;

protected:
    using Message::Message;
    // Common guard of the encoders.
    bool fits(uint32_t room) const { return room >= m_size; }
};

class UplinkMessage : public Message {
public:
    virtual ~UplinkMessage() = default;

    // Reads the command at `in` and answers the bytes it occupies; 0 (and
    // nothing changed) when the first byte is another command or fewer than
    // its size remain.
    virtual uint32_t decode(const uint8_t* in, uint32_t length) = 0;
    // Answers whose status carries error bits refine this.
    virtual bool isOk() const { return valid; }

    bool valid = false;
    // Seconds of the uplink that carried it once the endpoint matched it;
    // 0 until then.
    int32_t receiveTime = 0;
    Eui64 deviceEui;

protected:
    using Message::Message;
    // Common guard of the decoders.
    bool starts(const uint8_t* in, uint32_t length) const {
        return in != nullptr && length >= m_size && length > 0 && in[0] == m_cid;
    }
};

class UplinkAnswer : public UplinkMessage {
protected:
    using UplinkMessage::UplinkMessage;
};

class DownlinkAnswer : public DownlinkMessage {
protected:
    using DownlinkMessage::DownlinkMessage;
};

class DownlinkRequest : public DownlinkMessage {
public:
    // The answer this request waits for (a member of the request itself);
    // null when it expects none.
    UplinkAnswer* expectedAnswer() const { return m_expectedAnswer; }

protected:
    DownlinkRequest(uint8_t cid, uint32_t size, UplinkAnswer* expectedAnswer)
        : DownlinkMessage(cid, size), m_expectedAnswer(expectedAnswer) {}

private:
    UplinkAnswer* m_expectedAnswer;
};

class UplinkRequest : public UplinkMessage {
public:
    // The reply to send back (a member of the request itself), or null.
    DownlinkAnswer* reply() const { return m_reply; }

protected:
    UplinkRequest(uint8_t cid, uint32_t size, DownlinkAnswer* reply)
        : UplinkMessage(cid, size), m_reply(reply) {}

private:
    DownlinkAnswer* m_reply;
};

// Little-endian field writers and readers. The writers answer the bytes
// written; all throw std::out_of_range when the buffer is too small.
uint32_t writeUint24(uint8_t* out, uint32_t room, uint32_t value);
uint32_t writeUint32(uint8_t* out, uint32_t room, uint32_t value);
uint32_t readUint24(const uint8_t* in, uint32_t length);
uint32_t readUint32(const uint8_t* in, uint32_t length);

// An arbitrary payload sent as it stands (the multicast messages). It has no
// CID of its own and expects no answer.
template <std::size_t Capacity>
class RawMessage : public DownlinkRequest {
public:
    RawMessage(const uint8_t* bytes, std::size_t length) : DownlinkRequest(0, 0, nullptr) {
        if (length > Capacity) throw std::out_of_range("payload_size");
        for (std::size_t i = 0; i < length; ++i) m_payload[i] = bytes[i];
        m_size = static_cast<uint32_t>(length);
    }
    explicit RawMessage(const std::vector<uint8_t>& bytes) : RawMessage(bytes.data(), bytes.size()) {}

    uint32_t encode(uint8_t* out, uint32_t room) const override {
        if (m_size == 0 || !fits(room)) return 0;
        for (uint32_t i = 0; i < m_size; ++i) out[i] = m_payload[i];
        return m_size;
    }
    const uint8_t* payload() const { return m_payload.data(); }

private:
    std::array<uint8_t, Capacity> m_payload{};
};

// The package version query, alike in every package: CID 0x00, answered
// with the package's identifier and version.
class PackageVersionAns : public UplinkAnswer {
public:
    PackageVersionAns() : UplinkAnswer(0x00, 3) {}
    uint32_t decode(const uint8_t* in, uint32_t length) override;

    uint8_t packageIdentifier = 0;
    uint8_t packageVersion = 0;
};

class PackageVersionReq : public DownlinkRequest {
public:
    PackageVersionReq() : DownlinkRequest(0x00, 1, &answer) {}
    uint32_t encode(uint8_t* out, uint32_t room) const override;

    PackageVersionAns answer;
};

}  // namespace Messages
}  // namespace LoRa
}  // namespace NRV
