#include "Util/Base64.h"

#include <algorithm>
#include <cstring>

#include "nrv/Base64.h"

namespace {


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
    return NRV::Base64::encode(bytes, count, padding);
}

uint16_t base64Decode(const std::string& text, uint8_t* output, std::size_t size) {
    // Bad input leaves the output as zeros, as if nothing had been decoded.
    if (size > 0) std::memset(output, 0, size);
    auto fail = [output, size]() -> uint16_t {
        if (size > 0) std::memset(output, 0, size);
        return 0;
    };
    // Padding, when there is any, ends the text and fills its last group.
    const std::size_t padding = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1);
    const std::size_t digits = text.size() - padding;
    if (padding > 2 || (padding > 0 && text.size() % 4 != 0) || digits % 4 == 1) return fail();
    const std::size_t decodedSize = digits / 4 * 3 + (digits % 4 == 0 ? 0 : digits % 4 - 1);
    if (decodedSize > size || decodedSize > 0xffff) return fail();

    std::size_t written = 0;
    uint32_t group = 0;
    int sextets = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int value = sextetValue(text[i]);
        if (value < 0) return fail();
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++sextets < 4) continue;
        output[written++] = static_cast<uint8_t>(group >> 16);
        output[written++] = static_cast<uint8_t>(group >> 8);
        output[written++] = static_cast<uint8_t>(group);
        group = 0;
        sextets = 0;
    }
    if (sextets > 1) {
        // A final group of 2 sextets holds 1 byte and 4 spare bits, of 3
        // sextets 2 bytes and 2 spare bits; an encoder leaves them zero.
        const int spareBits = sextets == 2 ? 4 : 2;
        if ((group & ((1u << spareBits) - 1)) != 0) return fail();
        group <<= 6 * (4 - sextets);
        output[written++] = static_cast<uint8_t>(group >> 16);
        if (sextets == 3) output[written++] = static_cast<uint8_t>(group >> 8);
    }
    return static_cast<uint16_t>(written);
}
