/*
 * Decides whether a UTF-8 text is an acceptable web address by decoding it to code points and
 * scanning forward once, without backtracking. isValidWebAddress refuses invalid UTF-8 and any
 * white space, takes the host's start from schemeLength, then asks isHostPortPath to accept the
 * rest, either right after the scheme or after some "@". isHostPortPath takes the longest run of
 * host characters and accepts it as a public IPv4 address, judged part by part after splitDots, or
 * as a domain name. It then checks an optional port and requires the end of the text or a "/". The
 * helpers work on Span views into the one decoded buffer.
 */
#include "controllers/system/WebAddress.h"

#include <cstddef>

namespace NRV {
namespace GWX {

namespace {

using Text = std::u32string;

// White space here means the space and U+0009 to U+000D only.
bool isSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r'); }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// Letters a domain may hold beyond ASCII: the whole basic plane from U+00A1.
bool isWideLetter(char32_t c) { return c >= 0xA1 && c <= 0xFFFF; }
bool isLabelCharacter(char32_t c) { return isAsciiLetter(c) || isDigit(c) || isWideLetter(c); }
bool isTopLevelCharacter(char32_t c) { return isAsciiLetter(c) || isWideLetter(c); }
bool isHostCharacter(char32_t c) { return isLabelCharacter(c) || c == U'-' || c == U'.'; }

// Folds ASCII capitals only, which is enough for comparing against the lower-case scheme names.
char32_t lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }

// Length of the scheme with its "://" at the start of `text`; 0 for none.
std::size_t schemeLength(const Text& text) {
    for (const char* scheme : {"http://", "https://", "ftp://"}) {
        std::size_t i = 0;
        while (scheme[i] != '\0' && i < text.size() && lower(text[i]) == static_cast<char32_t>(scheme[i])) ++i;
        if (scheme[i] == '\0') return i;
    }
    return 0;
}

// A half-open view [begin, end) into the decoded text; equals compares exactly, with no case
// folding and no reading as a number.
struct Span {
    const char32_t* begin;
    const char32_t* end;
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
    bool equals(const char* ascii) const {
        std::size_t i = 0;
        for (; ascii[i] != '\0'; ++i)
            if (i >= size() || begin[i] != static_cast<char32_t>(ascii[i])) return false;
        return i == size();
    }
};

// Splits `host` at its dots.
template <std::size_t N>
std::size_t splitDots(Span host, Span (&parts)[N]) {
    std::size_t count = 0;
    const char32_t* start = host.begin;
    // A dot or the end closes a part, so "a..b" gives an empty middle part. One part more than N
    // returns N + 1, so callers can tell too many parts from exactly N.
    for (const char32_t* p = host.begin;; ++p) {
        if (p == host.end || *p == U'.') {
            if (count == N) return N + 1;
            parts[count++] = Span{start, p};
            if (p == host.end) return count;
            start = p + 1;
        }
    }
}

unsigned numberOf(Span digits) {
    unsigned value = 0;
    for (const char32_t* p = digits.begin; p != digits.end; ++p) value = value * 10 + static_cast<unsigned>(*p - U'0');
    return value;
}

bool allDigits(Span part) {
    if (part.size() == 0) return false;
    for (const char32_t* p = part.begin; p != part.end; ++p)
        if (!isDigit(*p)) return false;
    return true;
}

// First and last parts: 1 to 3 digits without a leading zero, up to `highest`.
bool isEdgeOctet(Span part, unsigned highest) {
    // "0" and "010" fail the leading-zero rule; "224" fails in the first part (highest 223) and
    // "255" in the last part (highest 254).
    return allDigits(part) && part.size() <= 3 && *part.begin != U'0' && numberOf(part) <= highest;
}

// Inner parts: one or two digits of any kind ("07" too), or 100 to 255.
bool isInnerOctet(Span part) {
    if (!allDigits(part) || part.size() > 3) return false;
    // Three digits need a non-zero lead and a value of at most 255, so "099" is refused while "99"
    // and "09" pass.
    return part.size() < 3 || (*part.begin != U'0' && numberOf(part) <= 255);
}

bool isPublicIpv4(Span host) {
    Span parts[4];
    // Exactly four parts are needed: "1.2.3" gives 3 and "1.2.3.4.5" gives 5, so both are refused.
    if (splitDots(host, parts) != 4) return false;
    if (!isEdgeOctet(parts[0], 223) || !isInnerOctet(parts[1]) || !isInnerOctet(parts[2]) ||
        !isEdgeOctet(parts[3], 254))
        return false;
    // The private, loopback and link-local ranges, compared as written.
    if (parts[0].equals("10") || parts[0].equals("127")) return false;
    if (parts[0].equals("169") && parts[1].equals("254")) return false;
    if (parts[0].equals("192") && parts[1].equals("168")) return false;
    // Only a two-digit second part can lie in 16 to 31, so 172.16.x.x to 172.31.x.x are refused
    // and 172.32.x.x passes.
    if (parts[0].equals("172") && parts[1].size() == 2) {
        const unsigned second = numberOf(parts[1]);
        if (second >= 16 && second <= 31) return false;
    }
    return true;
}

// Letters, digits and single hyphens between them.
bool isDomainLabel(Span label) {
    // The first and last characters must be label characters, so when *p is a hyphen, p[1] below
    // is still inside the label.
    if (label.size() == 0 || !isLabelCharacter(*label.begin) || !isLabelCharacter(*(label.end - 1))) return false;
    for (const char32_t* p = label.begin; p != label.end; ++p) {
        if (*p == U'-') {
            if (p[1] == U'-') return false;
        } else if (!isLabelCharacter(*p)) {
            return false;
        }
    }
    return true;
}

bool isTopLevelLabel(Span label) {
    if (label.size() < 2) return false;
    for (const char32_t* p = label.begin; p != label.end; ++p)
        if (!isTopLevelCharacter(*p)) return false;
    return true;
}

bool isDomainName(Span host) {
    const char32_t* lastDot = nullptr;
    const char32_t* start = host.begin;
    for (const char32_t* p = host.begin; p != host.end; ++p) {
        if (*p != U'.') continue;
        if (!isDomainLabel(Span{start, p})) return false;
        lastDot = p;
        start = p + 1;
    }
    // At least one dot is needed, and the text after the last dot must be two or more letters:
    // "example.com" passes, while "host.c0m" and a lone "localhost" do not.
    return lastDot != nullptr && isTopLevelLabel(Span{lastDot + 1, host.end});
}

// The host starting at `from`, then the optional port and path up to the end.
bool isHostPortPath(const Text& text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && isHostCharacter(text[end])) ++end;
    const Span host{text.data() + from, text.data() + end};
    if (!isPublicIpv4(host) && !isDomainName(host)) return false;
    std::size_t at = end;
    if (at < text.size() && text[at] == U':') {
        std::size_t digits = 0;
        while (digits <= 5 && at + 1 + digits < text.size() && isDigit(text[at + 1 + digits])) ++digits;
        if (digits < 2 || digits > 5) return false;
        at += 1 + digits;
    }
    // The path may hold anything but white space, which the caller refused.
    return at == text.size() || text[at] == U'/';
}

}  // namespace

bool decodeUtf8(const std::string& text, std::u32string& codePoints) {
    // codePoints is cleared first; on a false return it holds the code points decoded before the
    // failure.
    codePoints.clear();
    codePoints.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        // The lead byte sets the sequence length and the smallest value that length may encode.
        // Stray continuation bytes and leads from 0xF8 up fall through to the refusal.
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and is kept. The over-long
        // C0 80 gives 0, below 0x80, and is refused.
        if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        codePoints.push_back(value);
        i += length;
    }
    return true;
}

bool isValidWebAddress(const std::string& utf8) {
    Text text;
    if (!decodeUtf8(utf8, text)) return false;
    for (char32_t c : text)
        if (isSpace(c)) return false;
    const std::size_t hostStart = schemeLength(text);
    if (hostStart == 0) return false;
    if (isHostPortPath(text, hostStart)) return true;
    // A user part may end at any "@" after its first character: try each.
    for (std::size_t at = hostStart + 1; at < text.size(); ++at)
        if (text[at] == U'@' && isHostPortPath(text, at + 1)) return true;
    return false;
}

}  // namespace GWX
}  // namespace NRV
