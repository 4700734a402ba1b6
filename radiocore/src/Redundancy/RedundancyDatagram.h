#pragma once
// The datagrams of a redundant pair. Every message is one fixed-size
// datagram in little-endian order:
//   offset 0   4 bytes  type
//   offset 4   4 bytes  zero
//   offset 8   8 bytes  number (sender's state, frame count or frame number)
//   offset 16  8 bytes  size (file size of a header, bytes used of a frame)
//   offset 24  16384    payload (zero-padded text, or file data)
// During a database transfer the receiving side acknowledges with 8-byte
// datagrams holding one number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RedundancyProtocol {

constexpr std::size_t HEADER_SIZE = 24;
constexpr std::size_t PAYLOAD_SIZE = 16384;
constexpr std::size_t DATAGRAM_SIZE = HEADER_SIZE + PAYLOAD_SIZE;
constexpr std::size_t ACK_SIZE = 8;

enum Type : uint32_t {
    DATA_FRAME = 0,
    MACHINE_INFO_REQUEST = 1,
    MACHINE_INFO = 2,
    HEARTBEAT = 3,
    HEARTBEAT_ANSWER = 4,
    FAILOVER_REPORT = 6,
    DATABASE_REQUEST_FROM_SECONDARY = 7,
    SYNC_NOT_REQUIRED = 8,
    DATABASE_REQUEST = 9,
    DATABASE_HEADER = 10,
    FORCE_FAILOVER = 13,
    KEEP_FAILOVER = 14,
    STOP_FAILOVER = 15,
};

struct Datagram {
    uint32_t type = 0;
    uint64_t number = 0;
    uint64_t size = 0;
    // Up to PAYLOAD_SIZE bytes; the rest of the payload travels as zeros.
    std::vector<uint8_t> payload;

    // The payload up to its first zero byte.
    std::string payloadText() const;
    void setPayloadText(const std::string& text);
};

// Writes the datagram into `out` (DATAGRAM_SIZE bytes). A payload longer than
// PAYLOAD_SIZE is cut there.
void encode(const Datagram& datagram, uint8_t* out);
// Reads a datagram; false unless `length` is DATAGRAM_SIZE and the reserved
// word is zero.
bool decode(const uint8_t* data, std::size_t length, Datagram& datagram);

void encodeAck(uint64_t number, uint8_t* out);
// False unless `length` is ACK_SIZE.
bool decodeAck(const uint8_t* data, std::size_t length, uint64_t& number);

}  // namespace RedundancyProtocol
