#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/").
#include <cstddef>
#include <cstdint>
#include <string>

// The Base64 text of the bytes; with `padding` a final group of one or two
// bytes ends in "==" or "=", without it the "=" are left out.
std::string base64Encode(const uint8_t* bytes, std::size_t count, bool padding);

// Zero-fills `output`, then decodes `text` up to its end, a double quote or
// "=". Returns the number of bytes decoded, or 0 for a character outside the
// alphabet, a final group of a single character, or output that would not
// fit in `size` bytes.
uint16_t base64Decode(const std::string& text, uint8_t* output, std::size_t size);
