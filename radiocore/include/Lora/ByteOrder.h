/*
 * Converts unsigned integers to and from byte sequences one byte at a time, so the result does not
 * depend on the host's byte order; the writers emit little-endian only, while the readers accept
 * either order.
 */
#pragma once
// Fixed-width integers written into and read from frames and blocks.
// The writers answer the position just past the written bytes.
#include <cstdint>

namespace Lora {

inline uint8_t* writeUint16LE(uint8_t* destination, uint16_t value) {
    // The cast keeps the low eight bits; 0x1234 is written as 0x34, then 0x12.
    destination[0] = static_cast<uint8_t>(value);
    destination[1] = static_cast<uint8_t>(value >> 8);
    return destination + 2;
}

inline uint8_t* writeUint32LE(uint8_t* destination, uint32_t value) {
    for (int i = 0; i < 4; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * i));
    return destination + 4;
}

inline uint8_t* writeUint64LE(uint8_t* destination, uint64_t value) {
    for (int i = 0; i < 8; ++i) destination[i] = static_cast<uint8_t>(value >> (8 * i));
    return destination + 8;
}

inline uint32_t readUint32LE(const uint8_t* source) {
    uint32_t value = 0;
    // Walking from the last byte down leaves byte 3 highest: bytes 01 02 03 04 read as 0x04030201.
    for (int i = 3; i >= 0; --i) value = (value << 8) | source[i];
    return value;
}

inline uint64_t readUint64LE(const uint8_t* source) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | source[i];
    return value;
}

inline uint32_t readUint32BE(const uint8_t* source) {
    uint32_t value = 0;
    // Bytes 01 02 03 04 read as 0x01020304 here.
    for (int i = 0; i < 4; ++i) value = (value << 8) | source[i];
    return value;
}

inline uint64_t readUint64BE(const uint8_t* source) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | source[i];
    return value;
}

}  // namespace Lora
