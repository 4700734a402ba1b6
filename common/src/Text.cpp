/*
 * Converts between text and values and reshapes strings, with no shared state. Number parsers
 * accept only a whole string with no leading blank, check the target type's range through one
 * 64-bit path, and leave the target untouched on failure; the other helpers return new strings.
 */
#include "nrv/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace NRV {

namespace {

bool parseSigned(int64_t& value, const std::string& text, int64_t low, int64_t high) {
    // strtoll would skip leading blanks itself, so a blank first character is refused here; ' 5'
    // fails, and '5 ' fails at the end check.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    // Range is checked after a full 64-bit parse, e.g. '200' into int8_t gives 200 > 127 and
    // fails.
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseUnsigned(uint64_t& value, const std::string& text, uint64_t high) {
    // Only a digit or '+' may start: strtoull would accept '-1' and wrap it to the maximum, so a
    // minus is refused here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '+')) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    if (parsed > high) return false;
    value = parsed;
    return true;
}

template <typename T>
bool parseSignedAs(T& value, const std::string& text) {
    int64_t parsed = 0;
    // T's limits widen to int64_t, so one parser serves every signed width.
    if (!parseSigned(parsed, text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max())) return false;
    value = static_cast<T>(parsed);
    return true;
}

template <typename T>
bool parseUnsignedAs(T& value, const std::string& text) {
    uint64_t parsed = 0;
    if (!parseUnsigned(parsed, text, std::numeric_limits<T>::max())) return false;
    value = static_cast<T>(parsed);
    return true;
}

}  // namespace

bool Text::parse(int8_t& value, const std::string& text) { return parseSignedAs(value, text); }
bool Text::parse(uint8_t& value, const std::string& text) { return parseUnsignedAs(value, text); }
bool Text::parse(int16_t& value, const std::string& text) { return parseSignedAs(value, text); }
bool Text::parse(uint16_t& value, const std::string& text) { return parseUnsignedAs(value, text); }
bool Text::parse(int32_t& value, const std::string& text) { return parseSignedAs(value, text); }
bool Text::parse(uint32_t& value, const std::string& text) { return parseUnsignedAs(value, text); }
bool Text::parse(int64_t& value, const std::string& text) { return parseSignedAs(value, text); }
bool Text::parse(uint64_t& value, const std::string& text) { return parseUnsignedAs(value, text); }

bool Text::parse(double& value, const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Overflow fails, and underflow where strtod reports ERANGE; 'nan', 'inf' and hex floats that
    // strtod reads are accepted.
    if (errno == ERANGE || end != text.c_str() + text.size()) return false;
    value = parsed;
    return true;
}

bool Text::parseHex(uint64_t& value, const std::string& text) {
    std::string digits = text;
    // The 0x or 0X prefix is dropped only with digits after it, so '0x' alone is read as digits
    // and fails on 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    // At most 16 digits fit 64 bits, so longer input fails rather than losing high bits; leading
    // zeros count toward the 16.
    if (digits.empty() || digits.size() > 16) return false;
    uint64_t parsed = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        parsed = (parsed << 4) | static_cast<uint64_t>(nibble);
    }
    value = parsed;
    return true;
}

bool Text::parseHex(uint32_t& value, const std::string& text) {
    uint64_t parsed = 0;
    // Wider values fail rather than being cut to 32 bits.
    if (!parseHex(parsed, text) || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

std::string Text::format(int64_t value) { return std::to_string(value); }
std::string Text::format(uint64_t value) { return std::to_string(value); }

std::string Text::formatHex(uint64_t value, unsigned width) {
    char buffer[32];
    // width pads with zeros but never cuts: formatHex(255, 4) gives '00ff', formatHex(255, 1)
    // gives 'ff'.
    std::snprintf(buffer, sizeof buffer, "%0*llx", static_cast<int>(width), static_cast<unsigned long long>(value));
    return buffer;
}

std::string Text::formatHex(const uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string Text::printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with no buffer measures the length; the copy is needed because a va_list can be
    // read only once.
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        // One extra byte holds the NUL vsnprintf writes; it is cut off afterwards.
        text.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<std::size_t>(needed));
    }
    va_end(args);
    return text;
}

std::vector<std::string> Text::split(const std::string& text, char separator, int limit) {
    return split(text, std::string(1, separator), limit);
}

std::vector<std::string> Text::split(const std::string& text, const std::string& separator, int limit) {
    std::vector<std::string> parts;
    // An empty separator never splits: the whole text is the only part.
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        // With a positive limit the last part takes the rest unsplit, e.g. 'a:b:c' with limit 2
        // gives 'a' and 'b:c'.
        if (limit > 0 && static_cast<int>(parts.size()) == limit - 1) {
            parts.push_back(text.substr(start));
            break;
        }
        const std::size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            // There is always at least one part; adjacent separators give empty parts, e.g. 'a::b'
            // gives 'a', '', 'b'.
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    return parts;
}

std::string Text::join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) text += separator;
        text += parts[i];
    }
    return text;
}

std::string Text::trim(const std::string& text) {
    const char* blanks = " \t\r\n\f\v";
    // Only ASCII blanks are trimmed; all-blank or empty text gives an empty string.
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string Text::toLowerCase(const std::string& text) {
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string Text::toUpperCase(const std::string& text) {
    std::string result = text;
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

std::size_t Text::count(const std::string& text, const std::string& what) {
    // Matches do not overlap: 'aa' counts once in 'aaa'.
    if (what.empty()) return 0;
    std::size_t found = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++found;
    return found;
}

std::string Text::percentEncode(const std::string& text) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        // Letters and digits as isalnum judges them, and - . _ ~, pass; every other byte becomes
        // %XX in upper case, e.g. a space gives %20.
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += HEX[c >> 4];
            encoded += HEX[c & 0x0F];
        }
    }
    return encoded;
}

std::string Text::forLog(const std::string& text) {
    static const char* const HEX = "0123456789abcdef";
    // At most LOG_QUOTE_BYTES bytes are copied; control bytes become \xNN, e.g. a newline gives
    // \x0a, and a cut text ends with its full length in bytes.
    const std::size_t quoted = std::min(text.size(), LOG_QUOTE_BYTES);
    std::string line;
    line.reserve(quoted + 32);
    for (std::size_t i = 0; i < quoted; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line += HEX[c >> 4];
            line += HEX[c & 0x0F];
        } else {
            line += static_cast<char>(c);
        }
    }
    if (quoted < text.size()) line += "... (" + std::to_string(text.size()) + " bytes)";
    return line;
}

std::string Text::replace(const std::string& text, const std::string& from, const std::string& to) {
    // An empty pattern leaves the text as is; replacements are not scanned again, so replace('aa',
    // 'a', 'aa') gives 'aaaa'.
    if (from.empty()) return text;
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        result.append(text, start, at - start);
        result += to;
        start = at + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

bool Text::startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool Text::endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool Text::getLine(const std::string& text, std::size_t& offset, std::string& line) {
    // An offset at or past the end returns false, so text ending in a newline yields no empty last
    // line.
    if (offset >= text.size()) return false;
    std::size_t end = text.find('\n', offset);
    if (end == std::string::npos) end = text.size();
    line = text.substr(offset, end - offset);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Moves past the newline; on a last line without one this is size + 1, which the next call
    // still treats as the end.
    offset = end + 1;
    return true;
}

std::string Text::time(uint64_t micros, int format) {
    // Microseconds are cut to whole seconds and shown in local time; any format other than
    // TIME_FORMAT_FILE gives the year-first form with a T.
    const time_t seconds = static_cast<time_t>(micros / 1000000u);
    struct tm local;
    ::localtime_r(&seconds, &local);
    char buffer[64];
    const char* pattern = format == TIME_FORMAT_FILE ? "%Y%m%d_%H%M%S" : "%Y-%m-%dT%H:%M:%S";
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

std::string Text::date(const std::tm& tm, int format) {
    char buffer[64];
    const char* pattern = "%Y-%m-%d %H:%M:%S";
    // Unknown formats keep the default year-first pattern; DATE_FORMAT_UTC only appends Z and does
    // not convert tm.
    switch (format) {
    case DATE_FORMAT_DATE: pattern = "%m/%d/%Y"; break;
    case DATE_FORMAT_DATE_TIME: pattern = "%m/%d/%Y %H:%M:%S"; break;
    case DATE_FORMAT_UTC: pattern = "%Y-%m-%dT%H:%M:%SZ"; break;
    default: break;
    }
    std::strftime(buffer, sizeof buffer, pattern, &tm);
    return buffer;
}

}  // namespace NRV
