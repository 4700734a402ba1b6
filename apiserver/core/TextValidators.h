#pragma once
// Text tests, conversions and encodings shared by the field validators, the
// router, login and the controllers.
//
// None keeps state and none throws: a bad text is told by the result alone
// (false, an empty text or zero).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nrv/Buffer.h>

namespace NRV {
namespace API {

// The standard Base64 alphabet; its first 62 characters (letters and digits)
// are also the letters and digits allowed in domain names.
inline constexpr char base64Chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ---- Encodings ------------------------------------------------------------

// Standard Base64 with "=" padding and no line breaks.
std::string base64Encode(const uint8_t* bytes, std::size_t length);
std::string base64Encode(const NRV::Buffer& buffer);
std::string base64Encode(const std::string& text);

// Decodes the prefix that is valid Base64 (it stops at the first "=" or at a
// character outside the alphabet); malformed input is not reported.
std::string base64DecodeBytes(const char* characters, std::size_t length);
std::string base64Decode(const std::string& text);

// Replaces "%XX" escapes; everything else (including "+") is copied as is.
std::string urlDecode(const std::string& text);

// The path without its query part and without leading or trailing "/".
std::string normalizePath(const std::string& path);
// normalizePath, then split at "/".
std::vector<std::string> splitPath(const std::string& path);

// The text with every character other than an ASCII digit removed.
std::string digitsOnly(const std::string& text);

// Removes "-", ":", " " and "."; twelve characters left become the upper-case
// "XX:XX:XX:XX:XX:XX" form in `normalized` (left unchanged on false).
bool normalizeMacAddress(const std::string& text, std::string& normalized);

// 24 gives "255.255.255.0"; 32 or more gives all ones.
std::string prefixLengthToDottedMask(unsigned prefixLength);
// Sum of the prefix bits of the four octets; contiguity is not checked and a
// malformed text gives 0.
int dottedMaskToPrefixLength(const std::string& mask);
// A contiguous dotted netmask to its prefix length (0 to 32).
bool parseDottedMask(const std::string& mask, unsigned& prefixLength);
// 8 for 255 down to 1 for 128; 0 for 0 and for every value that is not a
// netmask octet.
int maskOctetToPrefixBits(unsigned octet);

// ---- Tests ----------------------------------------------------------------

// One or more ASCII digits and nothing else.
bool isNumeric(const std::string& text);
bool isNotDigit(char character);
// One or more hexadecimal digits, in either case, and nothing else.
bool isHexDigits(const std::string& text);

bool isValidIpv4(const std::string& text);
// Both valid and every octet of `end` at least the same octet of `start`.
bool isValidIpv4Range(const std::string& start, const std::string& end);

bool isValidIpv6(const std::string& text);
bool isIpv6Unspecified(const std::string& text);
bool isIpv6Loopback(const std::string& text);
bool isIpv6Multicast(const std::string& text);
bool isIpv6LinkLocal(const std::string& text);

bool isValidPrefixLengthValue(unsigned prefixLength);
bool isValidPrefixLength(const std::string& text);

// "address/prefix" forms.
bool isValidIpv6Cidr(const std::string& text);
bool isIpv6UnspecifiedCidr(const std::string& text);
bool isIpv6LoopbackCidr(const std::string& text);
bool isIpv6LinkLocalCidr(const std::string& text);
bool isIpv6MulticastCidr(const std::string& text);

// Six colon-separated two-digit hexadecimal parts.
bool isValidMacAddress(const std::string& text);

bool isValidPort(const std::string& text);
bool parsePort(const std::string& text, uint32_t& port);

bool isValidInterfaceName(const std::string& text);
bool isValidDomainName(const std::string& text);
bool isValidSsid(const std::string& text);
bool hasNoSpecialCharacters(const std::string& text);
bool hasLength6To64(const std::string& text);
bool isValidUuid(const std::string& text);
// "month/day/year hour:minute:second".
bool isValidDateTime(const std::string& text);

}  // namespace API
}  // namespace NRV
