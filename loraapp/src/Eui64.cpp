/*
 * Holds a 64-bit identifier parsed from eight hex pairs separated by dashes. It prints the value
 * back either in that dashed form or as sixteen plain hex digits, with the most significant byte
 * first.
 */
#include "LoraApp/Eui64.h"

#include <stdexcept>

#include "HexPairs.h"
#include "LoraApp/HexText.h"

namespace NRV {
namespace LoRa {

Eui64::Eui64(const std::string& text) {
    // Construction fails with an exception where parse would return false, so a constructed object
    // always came from valid text.
    if (!parse(text)) throw std::invalid_argument("Value was not a valid IEEE EUI 64 string.");
}

bool Eui64::isValidText(const std::string& text) { return detail::isValidPairText(text, 8, "-"); }

bool Eui64::parse(const std::string& text) {
    if (!isValidText(text)) return false;
    m_value = detail::shiftPairsIn(text, m_value);
    return true;
}

std::string Eui64::toString() const {
    std::string text;
    // Eight pairs of two digits plus seven dashes give 23 characters.
    text.reserve(23);
    for (int shift = 56; shift >= 0; shift -= 8) {
        if (!text.empty()) text += '-';
        // The shifted value is passed whole, so only its low four bits should count. The high
        // nibble of each byte is printed first, so a top byte of 0x1A prints as "1A".
        text += hexDigit(static_cast<unsigned>(m_value >> (shift + 4)));
        text += hexDigit(static_cast<unsigned>(m_value >> shift));
    }
    return text;
}

std::string Eui64::toHex() const {
    std::string text;
    text.reserve(16);
    for (int shift = 60; shift >= 0; shift -= 4) text += hexDigit(static_cast<unsigned>(m_value >> shift));
    return text;
}

}  // namespace LoRa
}  // namespace NRV
