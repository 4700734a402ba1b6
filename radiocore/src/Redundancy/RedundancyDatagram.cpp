/*
 * Converts datagrams and acknowledgements between their struct form and the fixed little-endian
 * byte layout, whatever the host's byte order, and reads and writes the payload as zero-terminated
 * text.
 */
#include "Redundancy/RedundancyDatagram.h"

#include <algorithm>
#include <cstring>

namespace RedundancyProtocol {

namespace {

// Writes the low `width` bytes, lowest first, and drops any higher bytes: 0x0102 with width 4
// gives 02 01 00 00.
void putLittleEndian(uint8_t* out, uint64_t value, std::size_t width) {
    for (std::size_t index = 0; index < width; ++index) out[index] = static_cast<uint8_t>(value >> (8 * index));
}

uint64_t getLittleEndian(const uint8_t* data, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t index = 0; index < width; ++index) value |= static_cast<uint64_t>(data[index]) << (8 * index);
    return value;
}

}  // namespace

std::string Datagram::payloadText() const {
    const auto end = std::find(payload.begin(), payload.end(), 0);
    return std::string(payload.begin(), end);
}

// Text longer than PAYLOAD_SIZE is cut; a zero byte inside it ends what payloadText later returns.
void Datagram::setPayloadText(const std::string& text) {
    payload.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), PAYLOAD_SIZE)));
}

void encode(const Datagram& datagram, uint8_t* out) {
    // Zeroing first keeps the reserved word at offset 4 and the unused payload tail at zero, and
    // the peer's decode rejects a non-zero reserved word.
    std::memset(out, 0, DATAGRAM_SIZE);
    putLittleEndian(out, datagram.type, 4);
    putLittleEndian(out + 8, datagram.number, 8);
    putLittleEndian(out + 16, datagram.size, 8);
    std::memcpy(out + HEADER_SIZE, datagram.payload.data(), std::min(datagram.payload.size(), PAYLOAD_SIZE));
}

bool decode(const uint8_t* data, std::size_t length, Datagram& datagram) {
    if (length != DATAGRAM_SIZE || getLittleEndian(data + 4, 4) != 0) return false;
    datagram.type = static_cast<uint32_t>(getLittleEndian(data, 4));
    datagram.number = getLittleEndian(data + 8, 8);
    datagram.size = getLittleEndian(data + 16, 8);
    // After decoding, the payload is always the full PAYLOAD_SIZE bytes with padding included;
    // payloadText stops at the first zero.
    datagram.payload.assign(data + HEADER_SIZE, data + DATAGRAM_SIZE);
    return true;
}

void encodeAck(uint64_t number, uint8_t* out) { putLittleEndian(out, number, ACK_SIZE); }

bool decodeAck(const uint8_t* data, std::size_t length, uint64_t& number) {
    if (length != ACK_SIZE) return false;
    number = getLittleEndian(data, ACK_SIZE);
    return true;
}

}  // namespace RedundancyProtocol
