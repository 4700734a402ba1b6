/*
 * Converts between bytes or integers and hexadecimal text. Reading goes from the right, so short
 * texts fill the low bytes; writing can drop leading zeros or put separators between bytes.
 */
#include "Util/HexText.h"

#include <cctype>
#include <cstring>

#include "Util/ByteOrder.h"

namespace {

const char HEX_DIGITS[] = "0123456789abcdef";

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Without keepLeadingZeros, zero bytes before the first nonzero one are skipped and that byte
// loses a zero high digit: {0x00, 0x0a, 0xbc} gives "abc", and all zeros give an empty text.
std::string bytesToHex(const uint8_t* bytes, std::size_t count, bool keepLeadingZeros, char separator) {
    std::string text;
    text.reserve(count * 3);
    bool writing = keepLeadingZeros;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        if (!writing) {
            if (byte == 0) continue;
            writing = true;
            if (byte >= 0x10) text += HEX_DIGITS[byte >> 4];
        } else {
            text += HEX_DIGITS[byte >> 4];
        }
        text += HEX_DIGITS[byte & 0x0f];
        if (separator != NO_SEPARATOR && i + 1 < count) text += separator;
    }
    return text;
}

// The output is zeroed, then filled right-aligned from the last digit leftwards. Whitespace before
// the digits ends the scan, digits beyond the output's size are ignored, and any other character
// returns false, leaving the bytes read so far. "abc" into two bytes gives 0x0a 0xbc.
bool hexToBytes(const std::string& text, uint8_t* output, std::size_t size, bool separatorsAllowed) {
    if (size > 0) std::memset(output, 0, size);
    std::size_t end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1])) --end;

    std::size_t filled = 0;  // completed bytes, counted from the right
    int lowNibble = -1;      // a digit waiting for its high partner
    bool digitSeen = false;
    for (std::size_t i = end; i > 0 && filled < size; --i) {
        char c = text[i - 1];
        if (isWhiteSpace(c)) break;
        int value = hexDigitValue(c);
        if (value >= 0) {
            digitSeen = true;
            if (lowNibble < 0) {
                lowNibble = value;
            } else {
                output[size - 1 - filled] = static_cast<uint8_t>((value << 4) | lowNibble);
                ++filled;
                lowNibble = -1;
            }
            continue;
        }
        // A separator counts only once a digit has been read to its right, so a separator at the
        // end of the text is refused.
        if (separatorsAllowed && digitSeen && (c == '-' || c == ':')) continue;
        return false;  // the lone digit, if any, is dropped
    }
    if (lowNibble >= 0 && filled < size) output[size - 1 - filled] = static_cast<uint8_t>(lowNibble);
    return true;
}

// Bytes land right-aligned and are read big-endian, so "1234" with three bytes gives 0x001234.
uint64_t hexToUint64(const std::string& text, std::size_t byteCount) {
    if (byteCount > 8) byteCount = 8;
    uint8_t bytes[8] = {};
    hexToBytes(text, bytes, byteCount, true);
    return bytesToUint64BE(bytes, byteCount);
}

uint32_t parseNetId(const std::string& text) { return static_cast<uint32_t>(hexToUint64(text, 3)); }

std::string uint64ToHex(uint64_t value, unsigned minimumDigits, char separator) {
    if (value == 0 && minimumDigits <= 1) return "0";
    std::string reversed;  // built from the right, reversed at the end
    unsigned digits = 0;
    unsigned bytesWritten = 0;
    uint64_t rest = value;
    // Digits come in pairs, one pair per byte, so an odd minimum rounds up: 0x1a with a minimum of
    // 3 gives "001a".
    while (digits < minimumDigits || rest != 0) {
        if (separator != NO_SEPARATOR && bytesWritten > 0) reversed += separator;
        uint8_t byte = static_cast<uint8_t>(rest & 0xff);
        reversed += HEX_DIGITS[byte & 0x0f];
        reversed += HEX_DIGITS[byte >> 4];
        rest >>= 8;
        digits += 2;
        ++bytesWritten;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

std::string euiText(uint64_t value) { return uint64ToHex(value, 16, '-'); }
