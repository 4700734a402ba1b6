/*
 * Reads single JSON tokens (number, string, literal word, whitespace) straight from a byte range.
 * Each reader takes `at` by reference and moves it only past text it accepts. Numbers become a
 * 64-bit magnitude when integral and a double otherwise.
 */
#include "session/PlainJsonScan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace NRV {
namespace API {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipDigits(const char* at, const char* end) {
    while (at != end && isDigit(*at)) ++at;
    return at;
}

bool readMagnitude(const char* digits, const char* end, bool negative, uint64_t& magnitude) {
    magnitude = 0;
    // A negative integer may reach 2^63, the magnitude of the smallest int64.
    const uint64_t limit = negative ? uint64_t(1) << 63 : std::numeric_limits<uint64_t>::max();
    for (const char* c = digits; c != end; ++c) {
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        // This keeps magnitude*10+digit within the limit: for "18446744073709551616" the last step
        // has 1844674407370955161 > (max−6)/10 = 1844674407370955160, so it fails.
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

}  // namespace

bool readPlainJsonNumber(const char*& at, const char* end, PlainJsonNumber& number) {
    const char* const begin = at;
    // Reset so no field from a previous read survives.
    number = PlainJsonNumber();
    number.negative = at != end && *at == '-';
    const char* const digits = number.negative ? at + 1 : at;
    const char* next = skipDigits(digits, end);
    if (next == digits) return false;
    if (next != end && *next == '.') {
        number.integral = false;
        const char* const fraction = next + 1;
        next = skipDigits(fraction, end);
        if (next == fraction) return false;
    }
    if (next != end && (*next == 'e' || *next == 'E')) {
        number.integral = false;
        ++next;
        if (next != end && (*next == '+' || *next == '-')) ++next;
        const char* const exponent = next;
        next = skipDigits(exponent, end);
        if (next == exponent) return false;
    }
    // `at` moves before the range checks, so it also passes a number that is then refused for
    // size.
    at = next;
    if (number.integral) return readMagnitude(digits, next, number.negative, number.magnitude);
    // The range starts at `begin`, so from_chars reads the minus sign too; out-of-range text sets
    // `ec`, and subnormal results fail isnormal.
    const std::from_chars_result done = std::from_chars(begin, next, number.real);
    return done.ec == std::errc() && done.ptr == next && (std::isnormal(number.real) || number.real == 0.0);
}

void skipPlainJsonSpace(const char*& at, const char* end) {
    while (at != end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
}

bool readPlainJsonString(const char*& at, const char* end, const char*& textBegin, const char*& textEnd) {
    // `at` must point at the opening quote; a backslash or a missing closing quote fails without
    // moving `at`.
    const char* next = at + 1;
    const char* const begin = next;
    while (next != end && *next != '"') {
        if (*next == '\\') return false;
        ++next;
    }
    if (next == end) return false;
    textBegin = begin;
    textEnd = next;
    at = next + 1;
    return true;
}

bool readPlainJsonWord(const char*& at, const char* end, const char* word) {
    const char* next = at;
    // Only the word's own bytes are compared, so "nullx" matches "null" and leaves `at` on the
    // "x".
    for (const char* c = word; *c != '\0'; ++c, ++next) {
        if (next == end || *next != *c) return false;
    }
    at = next;
    return true;
}

}  // namespace API
}  // namespace NRV
