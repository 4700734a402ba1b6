/*
 * Turns the radio texts of a received packet into numbers: a datarate such as "SF7BW125K" becomes
 * a spreading factor and a bandwidth in Hz, and a coding rate such as "4/5" becomes two 16-bit
 * halves packed into one word. The private readers move a shared position through the text, so
 * each caller can check that the position reached the end and refuse trailing characters.
 * parseDatarate first tries the plain FSK bit rate and only then the LoRa form. Numbers are capped
 * while read, and out-of-range values turn into an unchanged result or a zero rather than an
 * error.
 */
#include "Forwarder/RadioTexts.h"

#include <cctype>
#include <cstddef>

namespace JSON {
namespace Receive {

namespace {

constexpr uint64_t MAX_BANDWIDTH = 100000000;
// Reading stops growing a number past this, well above any valid value, so
// long digit strings cannot overflow.
constexpr uint64_t NUMBER_CEILING = 1ull << 40;

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads decimal digits at `position`; false when there is none.
bool readDecimal(const std::string& text, std::size_t& position, uint64_t& value) {
    std::size_t start = position;
    value = 0;
    // The value stops growing once it reaches the ceiling, but the digits are still consumed. A
    // value just under 2^40 times 16 still fits in 64 bits, so neither loop overflows.
    for (; position < text.size() && isDigit(text[position]); ++position)
        if (value < NUMBER_CEILING) value = value * 10 + static_cast<uint64_t>(text[position] - '0');
    return position > start;
}

// Decimal digits, or hex digits after "0x".
bool readDecimalOrHex(const std::string& text, std::size_t& position, uint64_t& value) {
    if (text.compare(position, 2, "0x") != 0) return readDecimal(text, position, value);
    position += 2;
    std::size_t start = position;
    value = 0;
    for (int digit; position < text.size() && (digit = hexDigitValue(text[position])) >= 0; ++position)
        if (value < NUMBER_CEILING) value = value * 16 + static_cast<uint64_t>(digit);
    return position > start;
}

// Fraction digits after a "K" or "M" unit: at most `places` of them, the
// first worth `unit` / 10.
bool readFraction(const std::string& text, std::size_t& position, uint64_t unit, std::size_t places,
                  uint64_t& value) {
    value = 0;
    std::size_t read = 0;
    // The weight shrinks tenfold per digit. After "K" in "SF12BW62K5", the digit 5 weighs 100,
    // giving 500 and a bandwidth of 62 * 1000 + 500 = 62500 Hz. A digit past `places` makes the
    // whole datarate fail.
    for (uint64_t weight = unit / 10; position < text.size() && isDigit(text[position]); ++position, weight /= 10) {
        if (++read > places) return false;
        value += static_cast<uint64_t>(text[position] - '0') * weight;
    }
    return true;
}

bool readLoraDatarate(const std::string& text, Datarate& result) {
    if (text.compare(0, 2, "SF") != 0) return false;
    // The spreading factor ends where "BW" begins: a hex one would otherwise
    // take the "B" for one of its digits.
    const std::size_t bandwidthMark = text.find("BW", 2);
    if (bandwidthMark == std::string::npos) return false;
    const std::string spreadingFactorText = text.substr(2, bandwidthMark - 2);
    std::size_t position = 0;
    uint64_t spreadingFactor = 0;
    // Only the text before "BW" counts, and it must be used up entirely. "0xC" gives 12, and
    // anything above 12 is refused. A spreading factor of 0 passes here but is refused later by
    // the caller.
    if (!readDecimalOrHex(spreadingFactorText, position, spreadingFactor) ||
        position != spreadingFactorText.size() || spreadingFactor > 12)
        return false;
    position = bandwidthMark + 2;
    uint64_t bandwidth = 0;
    if (!readDecimal(text, position, bandwidth)) return false;
    if (position < text.size() && (text[position] == 'K' || text[position] == 'M')) {
        const bool kilo = text[position] == 'K';
        const uint64_t unit = kilo ? 1000 : 1000000;
        ++position;
        uint64_t fraction = 0;
        if (!readFraction(text, position, unit, kilo ? 3 : 6, fraction)) return false;
        bandwidth = bandwidth * unit + fraction;
    }
    // Without a unit the digits are taken as Hz. Trailing text, 0 Hz and anything above
    // MAX_BANDWIDTH fail, so the cast below cannot truncate. `result` is written only on success.
    if (position != text.size() || bandwidth == 0 || bandwidth > MAX_BANDWIDTH) return false;
    result.bandwidth = static_cast<uint32_t>(bandwidth);
    result.spreadingFactor = static_cast<uint32_t>(spreadingFactor);
    return true;
}

}  // namespace

Datarate parseDatarate(const std::string& text) {
    Datarate result;
    std::size_t position = 0;
    uint64_t bitRate = 0;
    // Only the exact FSK bit rate with no other characters takes this path. Any other all-digit
    // text falls through to the LoRa reader, which needs "SF".
    if (readDecimal(text, position, bitRate) && position == text.size() && bitRate == Datarate::FSK_BIT_RATE) {
        result.bandwidth = Datarate::FSK_BIT_RATE;
        result.spreadingFactor = Datarate::FSK_SPREADING_FACTOR;
        return result;
    }
    // On failure `result` keeps the Datarate defaults, and the caller must detect that.
    readLoraDatarate(text, result);
    return result;
}

uint32_t parseCodingRate(const std::string& text) {
    std::size_t position = 0;
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    // The numerator is decimal only, while the denominator may also be hex, as in "4/0x5". Any
    // failure returns 0.
    if (!readDecimal(text, position, numerator) || position >= text.size() || text[position] != '/') return 0;
    ++position;
    if (!readDecimalOrHex(text, position, denominator) || position != text.size()) return 0;
    if (numerator > UINT16_MAX || denominator > UINT16_MAX) return 0;
    // The denominator goes in the high half. For "4/5" the result is 5 << 16 | 4 = 327684. A zero
    // numerator still gives a non-zero word, so callers check each half.
    return static_cast<uint32_t>(denominator << 16 | numerator);
}

}  // namespace Receive
}  // namespace JSON
