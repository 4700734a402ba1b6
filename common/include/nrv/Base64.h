#pragma once
// The one Base64 encoder (RFC 4648 alphabet, no line breaks) behind every
// program's own Base64 helpers; decoding stays with each program, as their
// rules for bad input differ.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NRV {
namespace Base64 {

// The text of `count` bytes, with "=" padding unless `padding` is false.
std::string encode(const uint8_t* bytes, std::size_t count, bool padding = true);

}  // namespace Base64
}  // namespace NRV
