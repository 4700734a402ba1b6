/*
 * Packs unsigned integers into little-endian runs of three or four bytes and reads them back. It
 * throws std::out_of_range when the buffer is shorter than the width. It also encodes a package
 * version request and decodes its answer. The message methods return the number of bytes written
 * or consumed, and 0 means the buffer was refused.
 */
#include "LoraApp/Messages/Message.h"

namespace NRV {
namespace LoRa {
namespace Messages {

namespace {

const char* const TOO_SMALL_TO_WRITE = "Data array was not large enough for injection operation.";
const char* const TOO_SHORT_TO_READ = "Data array did not contain enough bytes for extraction operation.";

// The low byte is written first: for width 3 and value 0x123456 the bytes are 0x56, 0x34, 0x12,
// and bits above the width are dropped.
uint32_t writeLittleEndian(uint8_t* out, uint32_t room, uint32_t value, uint32_t width) {
    if (room < width) throw std::out_of_range(TOO_SMALL_TO_WRITE);
    for (uint32_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    return width;
}

uint32_t readLittleEndian(const uint8_t* in, uint32_t length, uint32_t width) {
    if (length < width) throw std::out_of_range(TOO_SHORT_TO_READ);
    uint32_t value = 0;
    // Walks from the last byte down, so the first byte ends up lowest: bytes 0x01, 0x02, 0x03 give
    // 0x030201.
    for (uint32_t i = width; i-- > 0;) value = (value << 8) | in[i];
    return value;
}

}  // namespace

uint32_t writeUint24(uint8_t* out, uint32_t room, uint32_t value) { return writeLittleEndian(out, room, value, 3); }
uint32_t writeUint32(uint8_t* out, uint32_t room, uint32_t value) { return writeLittleEndian(out, room, value, 4); }
uint32_t readUint24(const uint8_t* in, uint32_t length) { return readLittleEndian(in, length, 3); }
uint32_t readUint32(const uint8_t* in, uint32_t length) { return readLittleEndian(in, length, 4); }

uint32_t PackageVersionReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    return 1;
}

uint32_t PackageVersionAns::decode(const uint8_t* in, uint32_t length) {
    // When starts rejects the input, the fields and valid keep their old values; otherwise byte 1
    // is the identifier and byte 2 the version.
    if (!starts(in, length)) return 0;
    packageIdentifier = in[1];
    packageVersion = in[2];
    valid = true;
    return 3;
}

}  // namespace Messages
}  // namespace LoRa
}  // namespace NRV
