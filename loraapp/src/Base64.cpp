#include "LoraApp/Base64.h"

namespace NRV {
namespace LoRa {
namespace Base64 {

namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::size_t encode(char* out, const uint8_t* bytes, std::size_t byteCount, std::size_t capacity) {
    if (byteCount == 0) {
        if (capacity > 0) out[0] = '\0';
        return 0;
    }
    const std::size_t length = (byteCount + 2) / 3 * 4;
    if (length + 1 > capacity) return 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < byteCount; i += 3) {
        const std::size_t left = byteCount - i;
        const uint32_t group = (uint32_t{bytes[i]} << 16) | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0u) |
                               (left > 2 ? uint32_t{bytes[i + 2]} : 0u);
        out[o++] = ALPHABET[(group >> 18) & 0x3F];
        out[o++] = ALPHABET[(group >> 12) & 0x3F];
        out[o++] = left > 1 ? ALPHABET[(group >> 6) & 0x3F] : '=';
        out[o++] = left > 2 ? ALPHABET[group & 0x3F] : '=';
    }
    out[o] = '\0';
    return length;
}

std::size_t decode(uint8_t* out, const char* text, std::size_t capacity) {
    std::size_t written = 0;
    uint32_t group = 0;
    int inGroup = 0;
    for (const char* c = text; *c != '\0' && *c != '='; ++c) {
        if (*c == '\n') continue;
        const int value = sextet(*c);
        if (value < 0) return 0;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            if (written + 3 > capacity) return 0;
            out[written++] = static_cast<uint8_t>(group >> 16);
            out[written++] = static_cast<uint8_t>(group >> 8);
            out[written++] = static_cast<uint8_t>(group);
            group = 0;
            inGroup = 0;
        }
    }
    // A final group of two or three characters carries one or two bytes.
    const std::size_t tail = inGroup == 2 ? 1 : inGroup == 3 ? 2 : 0;
    if (tail == 0) return written;
    if (written + tail > capacity) return 0;
    group <<= 6 * (4 - inGroup);
    out[written++] = static_cast<uint8_t>(group >> 16);
    if (tail == 2) out[written++] = static_cast<uint8_t>(group >> 8);
    return written;
}

}  // namespace Base64
}  // namespace LoRa
}  // namespace NRV
