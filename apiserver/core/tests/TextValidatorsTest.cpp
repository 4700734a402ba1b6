/*
 * Table-driven tests for the text helpers that check and convert request input: base64, URL
 * escapes, request paths, MAC, IPv4 and IPv6 addresses, netmasks, ports, interface and domain
 * names, SSIDs, UUIDs, numbers and date-times. Most tests run a table through expectAll or a loop
 * and stream the failing input with the failure. Many rows sit on an edge: the first length or
 * value that fails, an embedded zero byte, or a text that a looser parser would accept.
 */
#include "core/TextValidators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
namespace TextValidatorsCases {

using NRV::API::base64Decode;
using NRV::API::base64DecodeBytes;
using NRV::API::base64Encode;
using NRV::API::digitsOnly;
using NRV::API::dottedMaskToPrefixLength;
using NRV::API::hasLength6To64;
using NRV::API::hasNoSpecialCharacters;
using NRV::API::isIpv6LinkLocal;
using NRV::API::isIpv6LinkLocalCidr;
using NRV::API::isIpv6Loopback;
using NRV::API::isIpv6LoopbackCidr;
using NRV::API::isIpv6Multicast;
using NRV::API::isIpv6MulticastCidr;
using NRV::API::isIpv6Unspecified;
using NRV::API::isIpv6UnspecifiedCidr;
using NRV::API::isNotDigit;
using NRV::API::isHexDigits;
using NRV::API::isNumeric;
using NRV::API::isValidDateTime;
using NRV::API::isValidDomainName;
using NRV::API::isValidInterfaceName;
using NRV::API::isValidIpv4;
using NRV::API::isValidIpv4Range;
using NRV::API::isValidIpv6;
using NRV::API::isValidIpv6Cidr;
using NRV::API::isValidMacAddress;
using NRV::API::isValidPort;
using NRV::API::isValidPrefixLength;
using NRV::API::isValidPrefixLengthValue;
using NRV::API::isValidSsid;
using NRV::API::isValidUuid;
using NRV::API::maskOctetToPrefixBits;
using NRV::API::normalizeMacAddress;
using NRV::API::normalizePath;
using NRV::API::parseDottedMask;
using NRV::API::parsePort;
using NRV::API::prefixLengthToDottedMask;
using NRV::API::splitPath;
using NRV::API::urlDecode;

// One row of a yes-or-no check: the input and the answer the function must give.
struct TextCase {
    std::string text;
    bool expected;
};

// Runs one text test over a table and names the failing text.
void expectAll(bool (*test)(const std::string&), const std::vector<TextCase>& cases) {
    // Brackets around the text make empty or space-padded inputs visible in the failure message.
    for (const TextCase& c : cases)
        EXPECT_EQ(c.expected, test(c.text)) << "text [" << c.text << "]";
}

// The rows cover each padding length: one leftover byte gets "==", two get "=", three none. The
// last row is built with an explicit length so its zero byte is kept.
TEST(TextBase64, EncodesWithPadding) {
    const struct {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded, base64Encode(c.bytes)) << c.bytes;
        // The same bytes through the NRV::Buffer overload must encode the same, and every row must
        // decode back.
        EXPECT_EQ(c.encoded, base64Encode(NRV::Buffer(c.bytes)));
        EXPECT_EQ(c.bytes, base64Decode(c.encoded)) << c.encoded;
    }
}

// Decoding stops at the first "=" or other character outside the alphabet and returns what it had
// so far; three characters give two bytes, and one leftover character gives none.
TEST(TextBase64, DecodesTheValidPrefixOnly) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"YWxcN1T6w3LerkR7", "alice:secret"},
        {"Zm9v=YmFy", "foo"},   // stops at the first "="
        {"Zm9v-YmFy", "foo"},   // and at any character outside the alphabet
        {"Zm9v YmFy", "foo"},
        {"Zm9vY", "foo"},       // a single leftover character gives nothing
        {"Z", ""},
        {"Zm8", "fo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoded, base64Decode(c.text)) << c.text;
    // Only the first 3 characters are read, "Zm8", so the padding and the rest are never looked
    // at.
    EXPECT_EQ("fo", base64DecodeBytes("Zm8=garbage", 3));
}

// All 256 byte values, zero and those above 127 included, must survive encoding and decoding.
TEST(TextBase64, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    EXPECT_EQ(bytes, base64Decode(base64Encode(bytes)));
}

// Only a "%" followed by two hex digits is replaced; a trailing or short escape stays literal and
// "+" is not turned into a space. A zero byte ends the output, so everything after it is lost.
TEST(TextUrlDecode, ReplacesOnlyCompleteEscapes) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"%41", "A"},
        {"a%2fb%2Fc", "a/b/c"},
        {"100%", "100%"},
        {"50%4", "50%4"},
        {"%zz", "%zz"},
        {"a+b", "a+b"},
        {"%20%", " %"},
        {std::string("ab\0%41", 6), "ab"},  // stops at a zero byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoded, urlDecode(c.text)) << c.text;
}

// The query goes from the first "?" on, then the leading and trailing slashes; inner double
// slashes stay, so "//a//b//" becomes "a//b", and "?x=/y/" becomes empty. splitPath returns the
// segments of the same kind of path.
TEST(TextPaths, NormalizeAndSplit) {
    const struct {
        std::string path;
        std::string normalized;
    } cases[] = {
        {"/api/x/?a=1", "api/x"},
        {"///", ""},
        {"", ""},
        {"api", "api"},
        {"//a//b//", "a//b"},
        {"?x=/y/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.normalized, normalizePath(c.path)) << c.path;
    EXPECT_EQ((std::vector<std::string>{"api", "lora", "devices"}), splitPath("/api/lora/devices/?q=1"));
}

// Every decimal digit is kept in order and everything else dropped; a text without digits gives an
// empty string.
TEST(TextDigitsOnly, KeepsDigitsInOrder) {
    EXPECT_EQ("0123", digitsOnly("+0 (12) 3x"));
    EXPECT_EQ("", digitsOnly("abc"));
    EXPECT_TRUE(isNotDigit('a'));
    EXPECT_FALSE(isNotDigit('7'));
}

// Only six two-digit hex groups joined by colons pass: dashes, a one-digit group, five or seven
// groups and a non-hex digit each fail.
TEST(TextMacAddress, ValidatesColonForm) {
    expectAll(isValidMacAddress, {
        {"00:1a:2B:3c:4D:5e", true},
        {"00-1a-2B-3c-4D-5e", false},
        {"0:1a:2B:3c:4D:5e", false},
        {"00:1a:2B:3c:4D", false},
        {"00:1a:2B:3c:4D:5e:66", false},
        {"00:1a:2B:3c:4D:5g", false},
        {"", false},
    });
}

// Separators are dropped, exactly twelve characters must remain, and they are paired with colons
// and upper-cased. On failure the output keeps its old value, which the "untouched" start value
// checks.
TEST(TextMacAddress, NormalizesSeparatorsAndCase) {
    const struct {
        std::string text;
        bool ok;
        std::string normalized;
    } cases[] = {
        {"00-1a-2b-3c-4d-5e", true, "00:1A:2B:3C:4D:5E"},
        {"001a.2b3c.4d5e", true, "00:1A:2B:3C:4D:5E"},
        {"00 1a:2b-3c.4d5e", true, "00:1A:2B:3C:4D:5E"},
        {"ghijklmnopqr", true, "GH:IJ:KL:MN:OP:QR"},  // hex digits are not checked
        {"00-1a-2b-3c-4d", false, "untouched"},
        {"00-1a-2b-3c-4d-5e-6", false, "untouched"},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(c.ok, normalizeMacAddress(c.text, out)) << c.text;
        EXPECT_EQ(c.normalized, out) << c.text;
    }
}

// Four decimal octets from 0 to 255, one dot between each; a sign, a missing or empty octet and a
// fifth octet each fail.
TEST(TextIpv4, ValidatesAddresses) {
    expectAll(isValidIpv4, {
        {"0.0.0.0", true},
        {"192.168.1.254", true},
        {"255.255.255.255", true},
        {"256.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"-1.2.3.4", false},
        {"1.2.3.x", false},
        {"1..3.4", false},
        {"", false},
    });
}

TEST(TextIpv4, RangeComparesOctetByOctet) {
    const struct {
        std::string start;
        std::string end;
        bool expected;
    } cases[] = {
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.9", true},
        {"10.0.0.9", "10.0.0.1", false},
        {"10.0.1.0", "10.1.0.5", false},  // a larger end address with a falling octet
        {"10.0.0.1", "10.0.0.256", false},
        {"bad", "10.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, isValidIpv4Range(c.start, c.end)) << c.start << " - " << c.end;
}

// Each row checks validity and all four classes. Link-local covers fe80 up to febf, so fec0::1 is
// valid but in no class, and invalid texts are in no class.
TEST(TextIpv6, ClassifiesAddresses) {
    const struct {
        std::string text;
        bool valid, unspecified, loopback, multicast, linkLocal;
    } cases[] = {
        {"::", true, true, false, false, false},
        {"::1", true, false, true, false, false},
        {"ff02::1", true, false, false, true, false},
        {"fe80::1", true, false, false, false, true},
        {"febf::1", true, false, false, false, true},
        {"fec0::1", true, false, false, false, false},
        {"2001:db8::1", true, false, false, false, false},
        {"2001:db8::1::2", false, false, false, false, false},
        {"1.2.3.4", false, false, false, false, false},
        {"", false, false, false, false, false},
        // The C parser would stop at the zero byte and see a valid address.
        {std::string("::1\0; reboot", 13), false, false, false, false, false},
        {std::string("fe80::1\0", 8), false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, isValidIpv6(c.text)) << c.text;
        EXPECT_EQ(c.unspecified, isIpv6Unspecified(c.text)) << c.text;
        EXPECT_EQ(c.loopback, isIpv6Loopback(c.text)) << c.text;
        EXPECT_EQ(c.multicast, isIpv6Multicast(c.text)) << c.text;
        EXPECT_EQ(c.linkLocal, isIpv6LinkLocal(c.text)) << c.text;
    }
}

// Prefix lengths are plain decimal 0 to 128, with no sign and not empty; the number form has the
// same upper bound.
TEST(TextIpv6, ValidatesPrefixesAndCidr) {
    expectAll(isValidPrefixLength, {
        {"0", true}, {"128", true}, {"129", false}, {"", false}, {"+1", false}, {"-1", false},
    });
    EXPECT_TRUE(isValidPrefixLengthValue(128));
    EXPECT_FALSE(isValidPrefixLengthValue(129));

    // A CIDR needs one slash, a valid address before it and a valid length after it; a second
    // slash or a zero byte fails.
    expectAll(isValidIpv6Cidr, {
        {"2001:db8::/32", true},
        {"2001:db8::", false},
        {"2001:db8::/129", false},
        {"2001:db8::/", false},
        {"zz::/64", false},
        {"2001:db8::/6/4", false},
        {std::string("2001:db8::\0x/64", 15), false},
    });
    // The class checks on CIDRs need the length too: ff00:: without one fails although the address
    // alone is multicast.
    EXPECT_TRUE(isIpv6UnspecifiedCidr("::/0"));
    EXPECT_FALSE(isIpv6UnspecifiedCidr("::1/128"));
    EXPECT_TRUE(isIpv6LoopbackCidr("::1/128"));
    EXPECT_TRUE(isIpv6LinkLocalCidr("fe80::/10"));
    EXPECT_FALSE(isIpv6LinkLocalCidr("ff02::/10"));
    EXPECT_TRUE(isIpv6MulticastCidr("ff00::/8"));
    EXPECT_FALSE(isIpv6MulticastCidr("ff00::"));
}

// Lengths above 32 give the full mask, as 40 shows.
TEST(TextNetmask, ConvertsBetweenDottedAndPrefix) {
    const struct {
        unsigned prefix;
        std::string mask;
    } toMask[] = {
        {0, "0.0.0.0"}, {1, "128.0.0.0"}, {24, "255.255.255.0"}, {31, "255.255.255.254"},
        {32, "255.255.255.255"}, {40, "255.255.255.255"},
    };
    for (const auto& c : toMask)
        EXPECT_EQ(c.mask, prefixLengthToDottedMask(c.prefix)) << c.prefix;

    const struct {
        std::string mask;
        bool ok;
        unsigned prefix;
        int summedBits;
    } fromMask[] = {
        {"0.0.0.0", true, 0, 0},
        {"255.255.255.255", true, 32, 32},
        {"255.255.254.0", true, 23, 23},
        {"255.0.255.0", false, 99, 16},  // not contiguous; the sum ignores that
        {"255.255.255.1", false, 99, 24},
        {"255.255.256.0", false, 99, 16},
        {"255.255.255", false, 99, 0},
        {"24", false, 99, 0},
        {"255.x.0.0", false, 99, 8},
    };
    for (const auto& c : fromMask) {
        unsigned prefix = 99;
        EXPECT_EQ(c.ok, parseDottedMask(c.mask, prefix)) << c.mask;
        EXPECT_EQ(c.prefix, prefix) << c.mask;
        EXPECT_EQ(c.summedBits, dottedMaskToPrefixLength(c.mask)) << c.mask;
    }
    // Only high bits without a gap count: 255 is 8 and 128 is 1, while 129 gives 0.
    EXPECT_EQ(8, maskOctetToPrefixBits(255));
    EXPECT_EQ(1, maskOctetToPrefixBits(128));
    EXPECT_EQ(0, maskOctetToPrefixBits(129));
}

// Both functions accept 1 to 65535 and reject 0, a sign, trailing letters and a value beyond 64
// bits.
TEST(TextPorts, AcceptOneTo65535) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"1", true}, {"443", true}, {"65535", true}, {"0", false}, {"65536", false},
        {"-1", false}, {"", false}, {"80a", false}, {"99999999999999999999", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, isValidPort(c.text)) << c.text;
        uint32_t port = 0;
        EXPECT_EQ(c.valid, parsePort(c.text, port)) << c.text;
    }
    uint32_t port = 0;
    // parsePort also writes the number, as 8080 shows.
    ASSERT_TRUE(parsePort("8080", port));
    EXPECT_EQ(8080u, port);
}

// Up to 15 characters such as letters, digits, "-" and "_"; a space, ";" or a zero byte fails.
TEST(TextNames, InterfaceNames) {
    expectAll(isValidInterfaceName, {
        {"eth0", true},
        {"br-lan_1", true},
        {std::string(15, 'a'), true},
        {std::string(16, 'a'), false},
        {"", false},
        {"eth0;reboot", false},
        {"eth 0", false},
        {std::string("eth0\0;x", 7), false},
    });
}

// Each dot-separated label has 1 to 63 characters and may not start with "-"; empty labels, a
// trailing dot, spaces and non-ASCII letters fail. The whole name may hold 255 characters: four
// 63-character labels and three dots make 255, one more letter 256.
TEST(TextNames, DomainNames) {
    const std::string label63(63, 'a');
    expectAll(isValidDomainName, {
        {"example.com", true},
        {"a-.b_c.d", true},       // labels may end with "-" and hold "_"
        {"localhost", true},
        {label63 + ".com", true},
        {std::string(64, 'a') + ".com", false},
        {"-a.com", false},
        {"a.-b.com", false},
        {"a..com", false},
        {"a.com.", false},
        {"", false},
        {"exa mple.com", false},
        {"exämple.com", false},
        {label63 + "." + label63 + "." + label63 + "." + std::string(63, 'b'), true},  // 255
        {label63 + "." + label63 + "." + label63 + "." + std::string(63, 'b') + "c", false},
    });
}

// An SSID may be empty or up to 32 characters. "#", ";" and "!" fail at the start, while "#"
// inside passes; the other characters shown fail in the middle or at the end.
TEST(TextNames, Ssids) {
    expectAll(isValidSsid, {
        {"", true},
        {std::string(32, 's'), true},
        {std::string(33, 's'), false},
        {"#home", false},
        {";home", false},
        {"!home", false},
        {"ho#me", true},
        {"home?", false},
        {"a\"b", false},
        {"a$b", false},
        {"a[b", false},
        {"a\\b", false},
        {"a]b", false},
        {"a+b", false},
    });
    // Both bounds are inclusive: 6 and 64 pass, 5 and 65 fail.
    EXPECT_TRUE(hasNoSpecialCharacters("plain text"));
    expectAll(hasLength6To64, {
        {"12345", false}, {"123456", true}, {std::string(64, 'x'), true}, {std::string(65, 'x'), false},
    });
}

// Hex groups of 8, 4, 4, 4 and 12 joined by dashes, in either case; each failing row changes one
// length, one separator or one character, a trailing newline or zero byte included.
TEST(TextUuid, EightFourFourFourTwelve) {
    expectAll(isValidUuid, {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-e89b-12d3-a456-42661417400", false},
        {"123e4567-e89b-12d3-a456-4266141740000", false},
        {"123e4567xe89b-12d3-a456-426614174000", false},
        {"g23e4567-e89b-12d3-a456-426614174000", false},
        {"123e4567-e89b-12d3-a4560426614174000", false},
        {"123e4567-e89b-12d3-a456-42661417400-", false},
        {"123e4567-e89b-12d3-a456-4266141740\n0", false},
        {std::string("123e4567-e89b-12d3-a456-42661417400") + '\0', false},
    });
}

// Only unsigned decimal digits, leading zeros allowed; a sign or a decimal point fails.
TEST(TextNumbers, IsNumeric) {
    expectAll(isNumeric, {{"0", true}, {"0123", true}, {"", false}, {"-1", false}, {"1.5", false}});
}

// At least one hex digit and nothing else: a 0x prefix, a space, a newline or a zero byte fails.
TEST(TextNumbers, HexDigits) {
    expectAll(isHexDigits, {
        {"0aF9", true},
        {"0123456789abcdefABCDEF", true},
        {"", false},
        {"12g4", false},
        {"0x1f", false},
        {"ab cd", false},
        {"ab\n", false},
        {std::string("ab\0cd", 5), false},
    });
}

// Month 1 to 12, day 1 to 31 and a year from 1 take one or more digits, then one space and the
// time; 24:00:00 passes but 24:00:01 and 24:01:00 do not, seconds may reach 60, and minute 61
// fails.
TEST(TextDateTime, MonthDayYearHourMinuteSecond) {
    expectAll(isValidDateTime, {
        {"12/31/2024 24:00:00", true},
        {"1/1/1 0:0:0", true},
        {"02/31/2024 10:00:60", true},  // the day is not checked against the month
        {"12/31/2024 24:00:01", false},
        {"12/31/2024 24:01:00", false},
        {"13/01/2024 10:00:00", false},
        {"00/01/2024 10:00:00", false},
        {"01/32/2024 10:00:00", false},
        {"01/01/0 10:00:00", false},
        {"01/01/2024 10:61:00", false},
        {"01/01/2024 10:00:aa", false},
        {"01/01/2024", false},
        {"01/01/2024  10:00:00", false},
        {"01/01 10:00:00", false},
    });
}

}  // namespace TextValidatorsCases
}  // namespace
