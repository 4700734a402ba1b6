#pragma once
// Bounded Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstddef>
#include <cstdint>

namespace NRV {
namespace LoRa {
namespace Base64 {

// Characters (with the terminating zero) that `byteCount` bytes encode to.
constexpr std::size_t encodedCapacity(std::size_t byteCount) { return (byteCount + 2) / 3 * 4 + 1; }

// Writes the text and a terminating zero into `out`; the text length, or 0
// when text and zero do not fit `capacity` (0 also for no input).
std::size_t encode(char* out, const uint8_t* bytes, std::size_t byteCount, std::size_t capacity);

// Decodes up to the end of the zero-terminated text or its first "=";
// newlines are skipped. The byte count, or 0 for a character outside the
// alphabet or when the bytes would not fit `capacity`.
std::size_t decode(uint8_t* out, const char* text, std::size_t capacity);

}  // namespace Base64
}  // namespace LoRa
}  // namespace NRV
