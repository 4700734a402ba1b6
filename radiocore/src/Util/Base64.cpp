#include "Util/Base64.h"

#include <cstring>

namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextetValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string base64Encode(const uint8_t* bytes, std::size_t count, bool padding) {
    std::string text;
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        text += ALPHABET[(group >> 18) & 0x3f];
        text += ALPHABET[(group >> 12) & 0x3f];
        text += ALPHABET[(group >> 6) & 0x3f];
        text += ALPHABET[group & 0x3f];
    }
    std::size_t rest = count - i;
    if (rest == 0) return text;
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (rest == 2) group |= uint32_t(bytes[i + 1]) << 8;
    text += ALPHABET[(group >> 18) & 0x3f];
    text += ALPHABET[(group >> 12) & 0x3f];
    if (rest == 2) text += ALPHABET[(group >> 6) & 0x3f];
    if (padding) text.append(rest == 1 ? "==" : "=");
    return text;
}

uint16_t base64Decode(const std::string& text, uint8_t* output, std::size_t size) {
    // Bad input leaves the output as zeros, as if nothing had been decoded.
    auto fail = [output, size]() -> uint16_t {
        if (size > 0) std::memset(output, 0, size);
        return 0;
    };
    if (size > 0) std::memset(output, 0, size);
    std::size_t written = 0;
    uint32_t group = 0;
    int sextets = 0;
    for (char c : text) {
        if (c == '"' || c == '=') break;
        int value = sextetValue(c);
        if (value < 0) return fail();
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++sextets < 4) continue;
        if (written + 3 > size) return fail();
        output[written++] = static_cast<uint8_t>(group >> 16);
        output[written++] = static_cast<uint8_t>(group >> 8);
        output[written++] = static_cast<uint8_t>(group);
        group = 0;
        sextets = 0;
    }
    if (sextets == 1) return fail();
    if (sextets > 1) {
        std::size_t tail = static_cast<std::size_t>(sextets - 1);  // 2 sextets: 1 byte, 3: 2 bytes
        if (written + tail > size) return fail();
        group <<= 6 * (4 - sextets);
        output[written++] = static_cast<uint8_t>(group >> 16);
        if (tail == 2) output[written++] = static_cast<uint8_t>(group >> 8);
    }
    if (written > 0xffff) return fail();
    return static_cast<uint16_t>(written);
}
