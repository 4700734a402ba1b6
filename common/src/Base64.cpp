/*
 * Encodes bytes as standard Base64 (the alphabet ending in + and /), three bytes to four
 * characters, with optional '=' padding.
 */
#include "nrv/Base64.h"

namespace NRV {
namespace Base64 {

std::string encode(const uint8_t* bytes, std::size_t count, bool padding) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        text += ALPHABET[(group >> 18) & 0x3f];
        text += ALPHABET[(group >> 12) & 0x3f];
        text += ALPHABET[(group >> 6) & 0x3f];
        text += ALPHABET[group & 0x3f];
    }
    const std::size_t rest = count - i;
    if (rest == 0) return text;
    // The one or two leftover bytes fill the top of a 24-bit group. For example, the single byte
    // 0x4d gives the group 0x4d0000 and the characters "TQ", plus "==" with padding.
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0u);
    text += ALPHABET[(group >> 18) & 0x3f];
    text += ALPHABET[(group >> 12) & 0x3f];
    if (rest == 2) text += ALPHABET[(group >> 6) & 0x3f];
    if (padding) text.append(rest == 1 ? "==" : "=");
    return text;
}

}  // namespace Base64
}  // namespace NRV
