/*
 * Small text helpers: whitespace tests and word splitting, decimal printing of a scaled integer, a
 * check for the AS923 plan names, and IPv4 conversion from a socket address to dotted text.
 */
#include "Util/TextUtil.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace {

// The cast to unsigned char keeps bytes above 0x7f, which are negative as plain char, inside the
// range std::isspace accepts.
bool isWhiteSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool isBlank(const std::string& text) {
    for (char c : text)
        if (!isWhiteSpace(c)) return false;
    return true;
}

// Appends to words without clearing it, so earlier entries stay; runs of whitespace never yield
// empty words.
void splitWords(const std::string& text, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isWhiteSpace(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isWhiteSpace(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
}

// Prints value divided by scale as a decimal. For example, 50 at scale 1000 gives integer part 0
// and remainder 50, padded to 050 and trimmed to 0.05.
std::string formatFixedPoint(uint64_t value, uint64_t scale) {
    if (scale <= 1) return std::to_string(value);
    std::string text = std::to_string(value / scale);
    uint64_t remainder = value % scale;
    if (remainder == 0) return text;
    // The remainder's digits, zero-padded to the scale's width.
    std::string fraction = std::to_string(remainder);
    // For a power-of-ten scale, scale - 1 has as many digits as the fraction needs; 999 gives
    // three for 1000.
    std::string scaleDigits = std::to_string(scale - 1);
    if (fraction.size() < scaleDigits.size()) fraction.insert(0, scaleDigits.size() - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return text + "." + fraction;
}

// Exact, case-sensitive match on five names, so "as923" or "AS923 " with a trailing space fail.
bool isAs923Plan(const std::string& planName) {
    return planName == "AS923" || planName == "AS923-1" || planName == "AS923-2" || planName == "AS923-3" ||
           planName == "AS923-4";
}

uint32_t sockaddrIpHostOrder(const sockaddr_in& address) { return ntohl(address.sin_addr.s_addr); }

// address is in host order and its top byte prints first: 0xc0a80201 gives 192.168.2.1.
std::string ipv4ToString(uint32_t address) {
    return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}
