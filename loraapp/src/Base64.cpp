/*
 * Encodes bytes to Base64 into a fixed caller buffer through the shared NRV::Base64 encoder, and
 * decodes standard Base64 into a bounded buffer by its own loop.
 */
#include "LoraApp/Base64.h"

#include <cstring>
#include <string>

#include "nrv/Base64.h"

namespace NRV {
namespace LoRa {
namespace Base64 {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Returns the text length without the terminator, or 0 when the text and its terminator do not
// fit; zero input bytes with any room give an empty string.
std::size_t encode(char* out, const uint8_t* bytes, std::size_t byteCount, std::size_t capacity) {
    const std::string text = ::NRV::Base64::encode(bytes, byteCount);
    if (text.empty() || text.size() + 1 > capacity) {
        if (capacity > 0 && byteCount == 0) out[0] = '\0';
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return text.size();
}

std::size_t decode(uint8_t* out, const char* text, std::size_t capacity) {
    std::size_t written = 0;
    uint32_t group = 0;
    int inGroup = 0;
    // Stops at the end or at the first '=', so padding is optional; newlines are skipped and any
    // other character outside the alphabet fails with 0.
    for (const char* c = text; *c != '\0' && *c != '='; ++c) {
        if (*c == '\n') continue;
        const int value = sextet(*c);
        if (value < 0) return 0;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            // Output past capacity fails the whole decode with 0 rather than a partial count.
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
    // E.g. "QQ" gives 12 bits, 0x410; the shift by 12 lines it up as a full group, 0x410000, and
    // yields the one byte 0x41. A single leftover character yields nothing.
    group <<= 6 * (4 - inGroup);
    out[written++] = static_cast<uint8_t>(group >> 16);
    if (tail == 2) out[written++] = static_cast<uint8_t>(group >> 8);
    return written;
}

}  // namespace Base64
}  // namespace LoRa
}  // namespace NRV
