/*
 * Reads and writes hex text. It checks byte strings written as contiguous digit pairs or as pairs
 * split by separators, with an optional 0x prefix, and folds the pairs into an integer with the
 * first pair most significant.
 */
#include "LoraApp/HexText.h"

#include <cctype>

#include "HexPairs.h"

namespace NRV {
namespace LoRa {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only defined for characters that isHex accepts.
unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

std::string withoutPrefix(const std::string& text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

}  // namespace

// Only the low four bits count: 0x1F gives 'f' or 'F'.
char hexDigit(unsigned value, bool upperCase) {
    value &= 0xF;
    if (value < 10) return static_cast<char>('0' + value);
    return static_cast<char>((upperCase ? 'A' : 'a') + value - 10);
}

namespace detail {

// `separators` lists the characters allowed between the pairs.
bool isValidPairText(const std::string& text, std::size_t byteCount, const char* separators) {
    if (byteCount == 0) return false;
    const std::string body = withoutPrefix(text);
    // Accepts either two digits per byte, as "AB12" for two bytes, or pairs with one separator
    // between each, as "AB:12" in 3 * 2 - 1 = 5 characters. The separators need not match each
    // other.
    if (body.size() == 2 * byteCount) {
        for (char c : body)
            if (!isHex(c)) return false;
        return true;
    }
    if (body.size() != 3 * byteCount - 1) return false;
    for (std::size_t p = 0; p < body.size(); ++p) {
        if (p % 3 == 2) {
            if (std::string(separators).find(body[p]) == std::string::npos) return false;
        } else if (!isHex(body[p])) {
            return false;
        }
    }
    return true;
}

// Text already checked: every pair of adjacent hex digits shifted in.
uint64_t shiftPairsIn(const std::string& text, uint64_t value) {
    const std::string body = withoutPrefix(text);
    // Any non-hex character is stepped over. Each pair shifts the earlier ones up a byte, so
    // "12:AB" gives 0x12AB, and more than eight pairs push the first ones out.
    for (std::size_t p = 0; p + 1 < body.size();) {
        if (isHex(body[p]) && isHex(body[p + 1])) {
            value = (value << 8) | (hexValue(body[p]) << 4) | hexValue(body[p + 1]);
            p += 2;
        } else {
            ++p;
        }
    }
    return value;
}

}  // namespace detail

bool isValidHexText(const std::string& text, std::size_t byteCount) {
    return detail::isValidPairText(text, byteCount, ":.-");
}

bool parseHexBytes(const std::string& text, std::size_t byteCount, uint64_t& value) {
    value = 0;
    // More than eight bytes would not fit the 64-bit result.
    if (byteCount > 8 || !isValidHexText(text, byteCount)) return false;
    value = detail::shiftPairsIn(text, 0);
    return true;
}

bool parseHex32(const std::string& text, uint32_t& value) {
    uint64_t read = 0;
    if (!parseHexBytes(text, 4, read)) return false;
    value = static_cast<uint32_t>(read);
    return true;
}

}  // namespace LoRa
}  // namespace NRV
