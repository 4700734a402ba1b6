/*
 * Reads schedule file names by checking the prefix, splitting on underscores and reading the token
 * and start fields as C-style numbers with an automatic base.
 */
#include "ScheduleName.h"

#include <cstdint>
#include <vector>

#include "nrv/Text.h"

namespace Tidewatch {

namespace {

// Answers -1 for a character that is no hex digit or whose value is not below the base; for
// example, '8' in base 8 gives -1.
int digitValue(char c, unsigned base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

}  // namespace

bool isScheduleName(const std::string& name) {
    if (NRV::Text::endsWith(name, ".tmp")) return false;
    return NRV::Text::startsWith(name, "fota_") || NRV::Text::startsWith(name, "mcm_") ||
           NRV::Text::startsWith(name, "cancel_");
}

bool readScheduleNumber(const std::string& text, uint32_t& value) {
    unsigned base = 10;
    std::size_t position = 0;
    // "0x1f" reads as 31, "017" as octal 15, and "12.json" as 12. "0x" alone is two characters
    // long, so it reads as octal 0 with the 'x' ignored.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        position = 2;
    } else if (!text.empty() && text[0] == '0') {
        base = 8;
    }
    if (position >= text.size() || digitValue(text[position], base) < 0) return false;
    uint64_t result = 0;
    for (; position < text.size(); ++position) {
        const int digit = digitValue(text[position], base);
        if (digit < 0) break;
        result = result * base + static_cast<unsigned>(digit);
        // The 64-bit sum is checked after every digit, so "4294967296" fails before it can wrap.
        if (result > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

bool parseScheduleName(const std::string& name, std::time_t now, ScheduleName& parsed) {
    if (!isScheduleName(name)) return false;
    // The extension stays in the last field and is skipped by the number reader.
    // "mcm_5_100_20.json" gives kind "mcm", token 5 and start 120.
    const std::vector<std::string> fields = NRV::Text::split(name, '_');
    uint32_t token = 0;
    if (fields.size() != 2 && fields.size() != 4) return false;
    if (!readScheduleNumber(fields[1], token)) return false;
    uint32_t start = static_cast<uint32_t>(now);
    if (fields.size() == 4) {
        uint32_t base = 0;
        uint32_t offset = 0;
        if (!readScheduleNumber(fields[2], base) || !readScheduleNumber(fields[3], offset)) return false;
        start = base + offset;
    }
    parsed.kind = fields[0];
    parsed.token = static_cast<int32_t>(token);
    parsed.startTime = static_cast<int32_t>(start);
    return true;
}

}  // namespace Tidewatch
