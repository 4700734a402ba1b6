/*
 * Checks and converts the texts that requests and settings carry: Base64 and percent decoding,
 * request paths, MAC addresses, IPv4 masks and prefix lengths, and tests of addresses, ports,
 * names, SSIDs, UUIDs and date-times. Each function works only on its arguments and keeps no state
 * between calls. The helpers in the anonymous namespace hold the shared pieces: character classes,
 * the IPv4 and IPv6 parsers, and the address/prefix splitter that every CIDR test builds on. The
 * tests of outside texts scan each character once rather than matching a pattern.
 */
#include "core/TextValidators.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <nrv/Base64.h>
#include <nrv/Text.h>

namespace NRV {
namespace API {

namespace {

const char* const SSID_SPECIAL_CHARACTERS = "?\"$[\\]+";
// Dash, colon, space and dot: normalizeMacAddress drops each of these wherever it stands before it
// counts the digits.
const char* const MAC_SEPARATORS = "-: .";
const char QUERY_START = '?';

// isAsciiLetterOrDigit searches only this many leading characters of base64Chars, so the two
// symbols that close the Base64 alphabet do not count as letters or digits.
const std::size_t BASE64_LETTERS_AND_DIGITS = 62;
const std::size_t MAX_INTERFACE_NAME_LENGTH = 15;
const std::size_t MAX_DOMAIN_NAME_LENGTH = 255;
const std::size_t MAX_DOMAIN_LABEL_LENGTH = 63;
const std::size_t MAX_SSID_LENGTH = 32;
const std::size_t UUID_LENGTH = 36;
// Where the dashes of a UUID stand (8-4-4-4-12 hexadecimal digits).
const std::size_t UUID_DASHES[] = {8, 13, 18, 23};
const std::size_t MAC_TEXT_DIGITS = 12;
const unsigned MAX_PREFIX_LENGTH = 128;
const uint64_t MAX_PORT = 65535;

// Position of a character in the Base64 alphabet, or -1.
int base64Value(char character) {
    const void* found = std::memchr(base64Chars, character, sizeof(base64Chars) - 1);
    if (found == nullptr)
        return -1;
    return static_cast<int>(static_cast<const char*>(found) - base64Chars);
}

int hexValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

bool isAsciiLetterOrDigit(char character) {
    return std::memchr(base64Chars, character, BASE64_LETTERS_AND_DIGITS) != nullptr;
}

bool isHexDigit(char character) { return hexValue(character) >= 0; }

bool isInterfaceNameCharacter(char character) {
    return isAsciiLetterOrDigit(character) || character == '_' || character == '-';
}

// One or more characters, each one that `allowed` takes. The checks of
// outside texts scan them once: a pattern matcher may recurse per character
// and run out of stack on a long text.
template <typename Test>
bool isRunOf(const std::string& text, Test allowed) {
    return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
}

// inet_pton reads up to a zero byte: "::1" followed by one and anything at
// all would pass as the loopback address.
bool parseIpv6(const std::string& text, unsigned char (&address)[16]) {
    if (text.find('\0') != std::string::npos)
        return false;
    return inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool parseIpv4Octets(const std::string& text, int32_t (&octets)[4]) {
    const std::vector<std::string> parts = Text::split(text, '.');
    if (parts.size() != 4)
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!Text::parse(octets[i], parts[i]) || octets[i] < 0 || octets[i] > 255)
            return false;
    }
    return true;
}

// Shared shape of the "address/prefix" tests: the address part must pass
// `isAddress`, the part after the last "/" must be a prefix length.
bool isCidrWith(const std::string& text, bool (*isAddress)(const std::string&)) {
    // The last slash splits the text, so in "a/b/64" the address part is "a/b", which the address
    // test then refuses. The prefix length is checked first, against 128 for either family.
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos)
        return false;
    return isValidPrefixLength(text.substr(slash + 1)) && isAddress(text.substr(0, slash));
}

}  // namespace

// ---- Encodings ------------------------------------------------------------

std::string base64Encode(const uint8_t* bytes, std::size_t length) { return NRV::Base64::encode(bytes, length); }

std::string base64Encode(const NRV::Buffer& buffer) {
    return base64Encode(buffer.getBuffer(), buffer.getSize());
}

std::string base64Encode(const std::string& text) {
    return base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string base64DecodeBytes(const char* characters, std::size_t length) {
    std::string decoded;
    // Each alphabet character adds six bits to group, and four of them make 24 bits that are
    // written out as three bytes, highest first.
    uint32_t group = 0;
    int groupSize = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int value = base64Value(characters[i]);
        if (value < 0)
            break;  // "=" or any character outside the alphabet ends the input
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++groupSize == 4) {
            decoded += static_cast<char>((group >> 16) & 0xff);
            decoded += static_cast<char>((group >> 8) & 0xff);
            decoded += static_cast<char>(group & 0xff);
            group = 0;
            groupSize = 0;
        }
    }
    // Characters left after the last full group: two give 12 bits that hold one byte, and three
    // give 18 bits that hold two, with the low bits as padding. A lone character holds no whole
    // byte and is dropped. Example: "TQ" gives group 19*64+16 = 1232, and 1232 >> 4 = 77, which is
    // "M".
    if (groupSize == 2) {
        decoded += static_cast<char>((group >> 4) & 0xff);
    } else if (groupSize == 3) {
        decoded += static_cast<char>((group >> 10) & 0xff);
        decoded += static_cast<char>((group >> 2) & 0xff);
    }
    return decoded;
}

std::string base64Decode(const std::string& text) {
    return base64DecodeBytes(text.data(), text.size());
}

std::string urlDecode(const std::string& text) {
    // Decoding stops at the first zero byte. Without one, find returns npos, so min picks the full
    // size.
    const std::size_t end = std::min(text.size(), text.find('\0'));
    std::string decoded;
    decoded.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        // A percent sign needs two characters after it inside the text, and both must be
        // hexadecimal: "%41" becomes "A", while a trailing "%4" or "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < end) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string normalizePath(const std::string& path) {
    // The query is cut off first, then the slashes at both ends: "/api/lan/?x=1" becomes
    // "api/lan", and a path made only of slashes becomes empty.
    std::string normalized = path.substr(0, path.find(QUERY_START));
    const std::size_t first = normalized.find_first_not_of('/');
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = normalized.find_last_not_of('/');
    return normalized.substr(first, last - first + 1);
}

std::vector<std::string> splitPath(const std::string& path) {
    // The path is normalized before the split, so its leading and trailing slashes make no empty
    // first or last element.
    return Text::split(normalizePath(path), '/');
}

std::string digitsOnly(const std::string& text) {
    std::string digits = text;
    digits.erase(std::remove_if(digits.begin(), digits.end(), isNotDigit), digits.end());
    return digits;
}

bool normalizeMacAddress(const std::string& text, std::string& normalized) {
    std::string digits;
    for (char character : text) {
        // Every character that is not a separator is kept. The twelve kept characters are then
        // joined in pairs with colons and upper-cased: "00-1a-2b-3c-4d-5e" becomes
        // "00:1A:2B:3C:4D:5E".
        if (std::string(MAC_SEPARATORS).find(character) == std::string::npos)
            digits += character;
    }
    if (digits.size() != MAC_TEXT_DIGITS)
        return false;
    std::string withColons;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            withColons += ':';
        withColons += digits.substr(i, 2);
    }
    normalized = Text::toUpperCase(withColons);
    return true;
}

std::string prefixLengthToDottedMask(unsigned prefixLength) {
    const uint32_t mask = prefixLength >= 32 ? 0xffffffffu
                          : prefixLength == 0 ? 0u
                                              : ~((1u << (32 - prefixLength)) - 1u);
    return Text::format(static_cast<uint32_t>((mask >> 24) & 0xff)) + "." +
           Text::format(static_cast<uint32_t>((mask >> 16) & 0xff)) + "." +
           Text::format(static_cast<uint32_t>((mask >> 8) & 0xff)) + "." +
           Text::format(static_cast<uint32_t>(mask & 0xff));
}

int dottedMaskToPrefixLength(const std::string& mask) {
    // Each octet is counted on its own through maskOctetToPrefixBits and the counts are summed. An
    // octet that does not parse adds nothing, and a text without a dot or with other than four
    // parts gives 0.
    if (mask.find('.') == std::string::npos)
        return 0;
    const std::vector<std::string> parts = Text::split(mask, '.');
    if (parts.size() != 4)
        return 0;
    int bits = 0;
    for (const std::string& part : parts) {
        uint32_t octet = 0;
        if (Text::parse(octet, part))
            bits += maskOctetToPrefixBits(octet);
    }
    return bits;
}

bool parseDottedMask(const std::string& mask, unsigned& prefixLength) {
    if (mask.find('.') == std::string::npos)
        return false;
    const std::vector<std::string> parts = Text::split(mask, '.');
    if (parts.size() != 4)
        return false;
    uint32_t bits = 0;
    for (const std::string& part : parts) {
        uint8_t octet = 0;
        if (!Text::parse(octet, part))
            return false;
        // The four octets form one 32-bit value, with the first octet highest.
        bits = (bits << 8) | octet;
    }
    unsigned ones = 0;
    while (ones < 32 && (bits & (0x80000000u >> ones)) != 0)
        ++ones;
    const uint32_t below = ones >= 32 ? 0u : (0xffffffffu >> ones);
    if ((bits & below) != 0)
        return false;
    prefixLength = ones;
    return true;
}

int maskOctetToPrefixBits(unsigned octet) {
    // Only the eight octet values whose one bits are contiguous from the top count; any other
    // value, 0 included, gives 0 bits.
    switch (octet) {
    case 255: return 8;
    case 254: return 7;
    case 252: return 6;
    case 248: return 5;
    case 240: return 4;
    case 224: return 3;
    case 192: return 2;
    case 128: return 1;
    default: return 0;
    }
}

// ---- Tests ----------------------------------------------------------------

bool isNumeric(const std::string& text) {
    // Only ASCII digits pass. An empty text is not numeric, and there is no sign and no length
    // limit.
    return isRunOf(text, [](char character) { return !isNotDigit(character); });
}

bool isHexDigits(const std::string& text) {
    return isRunOf(text, isHexDigit);
}

bool isNotDigit(char character) {
    return character < '0' || character > '9';
}

bool isValidIpv4(const std::string& text) {
    int32_t octets[4];
    return parseIpv4Octets(text, octets);
}

bool isValidIpv4Range(const std::string& start, const std::string& end) {
    int32_t startOctets[4];
    int32_t endOctets[4];
    if (!parseIpv4Octets(start, startOctets) || !parseIpv4Octets(end, endOctets))
        return false;
    // Each octet of the end is compared with the same octet of the start on its own, and all four
    // must be no smaller.
    for (int i = 0; i < 4; ++i) {
        if (endOctets[i] < startOctets[i])
            return false;
    }
    return true;
}

bool isValidIpv6(const std::string& text) {
    unsigned char address[16];
    return parseIpv6(text, address);
}

bool isIpv6Unspecified(const std::string& text) {
    unsigned char address[16];
    if (!parseIpv6(text, address))
        return false;
    // The unspecified address "::" is sixteen zero bytes.
    return std::all_of(address, address + 16, [](unsigned char byte) { return byte == 0; });
}

bool isIpv6Loopback(const std::string& text) {
    unsigned char address[16];
    if (!parseIpv6(text, address))
        return false;
    // The loopback address "::1": fifteen zero bytes and a last byte of one.
    return std::all_of(address, address + 15, [](unsigned char byte) { return byte == 0; }) &&
           address[15] == 1;
}

bool isIpv6Multicast(const std::string& text) {
    unsigned char address[16];
    // Multicast is ff00::/8, so the first byte is 0xff.
    return parseIpv6(text, address) && address[0] == 0xff;
}

bool isIpv6LinkLocal(const std::string& text) {
    // Link-local is fe80::/10: a first byte of 0xfe and binary 10 in the top two bits of the
    // second byte.
    unsigned char address[16];
    return parseIpv6(text, address) && address[0] == 0xfe && (address[1] & 0xc0) == 0x80;
}

bool isValidPrefixLengthValue(unsigned prefixLength) {
    return prefixLength <= MAX_PREFIX_LENGTH;
}

bool isValidPrefixLength(const std::string& text) {
    int32_t value = 0;
    // isNumeric refuses signs, spaces and empty text before the parse. The bound is 128 whatever
    // the address family.
    return isNumeric(text) && Text::parse(value, text) &&
           value <= static_cast<int32_t>(MAX_PREFIX_LENGTH);
}

bool isValidIpv6Cidr(const std::string& text) {
    return isCidrWith(text, isValidIpv6);
}

bool isIpv6UnspecifiedCidr(const std::string& text) {
    return isCidrWith(text, isIpv6Unspecified);
}

bool isIpv6LoopbackCidr(const std::string& text) {
    return isCidrWith(text, isIpv6Loopback);
}

bool isIpv6LinkLocalCidr(const std::string& text) {
    return isCidrWith(text, isIpv6LinkLocal);
}

bool isIpv6MulticastCidr(const std::string& text) {
    return isCidrWith(text, isIpv6Multicast);
}

bool isValidMacAddress(const std::string& text) {
    // Only the colon form with six two-digit hexadecimal groups passes; the other separators that
    // normalizeMacAddress takes are refused here.
    const std::vector<std::string> parts = Text::split(text, ':');
    if (parts.size() != 6)
        return false;
    for (const std::string& part : parts) {
        if (part.size() != 2 || hexValue(part[0]) < 0 || hexValue(part[1]) < 0)
            return false;
    }
    return true;
}

bool isValidPort(const std::string& text) {
    uint64_t port = 0;
    // Ports run from 1 to 65535, so 0 is refused.
    return Text::parse(port, text) && port >= 1 && port <= MAX_PORT;
}

bool parsePort(const std::string& text, uint32_t& port) {
    return Text::parse(port, text) && port >= 1 && port <= MAX_PORT;
}

bool isValidInterfaceName(const std::string& text) {
    // At most 15 characters, each a letter, digit, underscore or dash. An empty name fails through
    // isRunOf.
    return text.size() <= MAX_INTERFACE_NAME_LENGTH && isRunOf(text, isInterfaceNameCharacter);
}

bool isValidDomainName(const std::string& text) {
    if (text.empty() || text.size() > MAX_DOMAIN_NAME_LENGTH)
        return false;
    for (char character : text) {
        // The character test runs first over the whole text. Then each label split off at the dots
        // must be non-empty, at most 63 characters long and not start with a dash, so "-a.b"
        // fails.
        if (!isAsciiLetterOrDigit(character) && character != '.' && character != '-' &&
            character != '_')
            return false;
    }
    const std::vector<std::string> labels = Text::split(text, '.');
    if (labels.empty())
        return false;
    for (const std::string& label : labels) {
        if (label.empty() || label.size() > MAX_DOMAIN_LABEL_LENGTH || label[0] == '-')
            return false;
    }
    return true;
}

bool isValidSsid(const std::string& text) {
    // Up to 32 characters, counted in bytes, and an empty SSID is allowed. It may not start with
    // ';', '!' or '#', and it must hold none of the special characters.
    if (text.size() > MAX_SSID_LENGTH)
        return false;
    if (!text.empty() && (text[0] == ';' || text[0] == '!' || text[0] == '#'))
        return false;
    return hasNoSpecialCharacters(text);
}

bool hasNoSpecialCharacters(const std::string& text) {
    return text.find_first_of(SSID_SPECIAL_CHARACTERS) == std::string::npos;
}

bool hasLength6To64(const std::string& text) {
    return text.size() >= 6 && text.size() <= 64;
}

bool isValidUuid(const std::string& text) {
    if (text.size() != UUID_LENGTH)
        return false;
    std::string digits = text;
    // Each dash position is checked and then overwritten with '0', so a single hex-digit scan
    // covers the remaining 32 characters, and a dash anywhere else fails that scan.
    for (std::size_t dash : UUID_DASHES) {
        if (digits[dash] != '-')
            return false;
        digits[dash] = '0';
    }
    return isHexDigits(digits);
}

bool isValidDateTime(const std::string& text) {
    // The expected shape is "month/day/year hour:minute:second" with a single space. Minute and
    // second may reach 60 and hour may reach 24, but 24 only as 24:00:00; days run to 31 in every
    // month.
    const std::vector<std::string> halves = Text::split(text, ' ');
    if (halves.size() != 2)
        return false;
    const std::vector<std::string> date = Text::split(halves[0], '/');
    const std::vector<std::string> time = Text::split(halves[1], ':');
    if (date.size() != 3 || time.size() != 3)
        return false;
    uint32_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!Text::parse(month, date[0]) || !Text::parse(day, date[1]) || !Text::parse(year, date[2]) ||
        !Text::parse(hour, time[0]) || !Text::parse(minute, time[1]) ||
        !Text::parse(second, time[2]))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year == 0)
        return false;
    if (hour > 24 || minute > 60 || second > 60)
        return false;
    return hour != 24 || (minute == 0 && second == 0);
}

}  // namespace API
}  // namespace NRV
