#pragma once
// Reading numbers stored as text.
#include <cstdint>
#include <string>

// A text starting "0x" is read as hex digits after the prefix, any other as
// decimal digits; reading stops at the first character that is not a digit
// of that base. 0xFFFFFFFF when not one digit was read. With
// `separatorsAllowed`, "-" and ":" between hex digits are skipped.
uint32_t parseNumberText(const std::string& text, bool separatorsAllowed = false);
