#pragma once
// Hex-text readers and the hex digit writer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NRV {
namespace LoRa {

// '0'..'9' then 'a'..'f' (or 'A'..'F'); only the low 4 bits count.
char hexDigit(unsigned value, bool upperCase = false);

// An optional "0x", then 2n hex digits, or 3n-1 characters with ":", "." or
// "-" at every third position and hex digits elsewhere.
bool isValidHexText(const std::string& text, std::size_t byteCount);

// Reads n bytes of such text into `value` (set to 0 first), most
// significant first. False for invalid text.
bool parseHexBytes(const std::string& text, std::size_t byteCount, uint64_t& value);

// Four bytes; `value` is written only on success.
bool parseHex32(const std::string& text, uint32_t& value);

}  // namespace LoRa
}  // namespace NRV
