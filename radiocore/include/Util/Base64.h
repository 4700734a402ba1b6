#pragma once
// Base64 with the standard alphabet (A-Z, a-z, 0-9, "+", "/").
#include <cstddef>
#include <cstdint>
#include <string>

// The Base64 text of the bytes; with `padding` a final group of one or two
// bytes ends in "==" or "=", without it the "=" are left out.
std::string base64Encode(const uint8_t* bytes, std::size_t count, bool padding);

// Zero-fills `output`, then decodes the whole of `text`. Only a well-formed
// text decodes: every character from the alphabet, except one or two "="
// that end a text whose length is a multiple of four; without "=" the final
// group has two or three characters; the spare bits of a final group are
// zero. Returns the number of bytes decoded; 0 for the empty text, for a
// text that is not well-formed and for output that would not fit in `size`
// bytes (the output is all zeros then).
uint16_t base64Decode(const std::string& text, uint8_t* output, std::size_t size);
