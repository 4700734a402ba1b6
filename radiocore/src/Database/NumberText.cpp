/*
 * Implements parseNumberText by accumulating digits one at a time and stopping at the first
 * character outside the base.
 */
#include "Database/NumberText.h"

#include <cctype>

uint32_t parseNumberText(const std::string& text, bool separatorsAllowed) {
    // Only a lowercase x marks hex: "0X1F" reads as decimal, stops at X and gives 0.
    const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x');
    const uint32_t base = hex ? 16u : 10u;
    uint32_t value = 0;
    bool anyDigit = false;
    for (std::size_t index = hex ? 2 : 0; index < text.size(); ++index) {
        const unsigned char c = static_cast<unsigned char>(text[index]);
        uint32_t digit;
        if (std::isdigit(c)) {
            digit = c - '0';
        } else if (hex && std::isxdigit(c)) {
            digit = static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
        } else if (hex && separatorsAllowed && anyDigit && (c == '-' || c == ':')) {
            continue;
        } else {
            break;
        }
        // Unsigned arithmetic wraps past 32 bits without error.
        value = value * base + digit;
        anyDigit = true;
    }
    return anyDigit ? value : 0xFFFFFFFFu;
}
