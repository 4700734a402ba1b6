/*
 * Converts between integers and fixed-width byte arrays in either byte order, and divides rounding
 * up; the writers pad widths beyond eight bytes with zeros and report success in every case.
 */
#include "Util/ByteOrder.h"

namespace {

// Byte `index` of the value, counted from the least significant; 0 beyond it.
uint8_t byteAt(uint64_t value, std::size_t index) {
    return index < 8 ? static_cast<uint8_t>(value >> (8 * index)) : 0;
}

}  // namespace

bool uint64ToBytesLE(uint64_t value, std::size_t count, uint8_t* output) {
    for (std::size_t i = 0; i < count; ++i) output[i] = byteAt(value, i);
    return true;
}

bool uint64ToBytesBE(uint64_t value, std::size_t count, uint8_t* output) {
    for (std::size_t i = 0; i < count; ++i) output[count - 1 - i] = byteAt(value, i);
    return true;
}

uint64_t bytesToUint64BE(const uint8_t* bytes, std::size_t count) {
    uint64_t value = 0;
    // Only eight bytes fit, so a longer input is read from count-8 on and its leading bytes are
    // dropped.
    for (std::size_t i = count > 8 ? count - 8 : 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Returns 0 when either side is zero; otherwise 7 and 2 give 3 plus 1 for the remainder, that is
// 4.
uint64_t ceilDivide(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a / b + (a % b != 0 ? 1 : 0);
}
