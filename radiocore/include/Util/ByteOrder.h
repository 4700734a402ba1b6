#pragma once
// Integer and byte-order conversions.
#include <cstddef>
#include <cstdint>

// Writes the low `count` bytes of `value`, least significant first.
bool uint64ToBytesLE(uint64_t value, std::size_t count, uint8_t* output);
// Writes the low `count` bytes of `value`, the most significant of them first.
bool uint64ToBytesBE(uint64_t value, std::size_t count, uint8_t* output);
// The bytes as a big-endian number; of more than eight bytes the last eight count.
uint64_t bytesToUint64BE(const uint8_t* bytes, std::size_t count);
// a / b rounded up, for b a power of two; 0 when a or b is 0.
uint64_t ceilDivide(uint64_t a, uint64_t b);
