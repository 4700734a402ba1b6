#pragma once
// The check of the web addresses the branding shows (company website, links):
// an http, https or ftp address of a public IPv4 host or of a domain name,
// with optional user, port and path.
//
// Written as a single forward scan instead of a backtracking regular
// expression: the expression form of this rule takes seconds on hosts of a
// few dozen characters, on the request thread.
#include <string>

namespace NRV {
namespace GWX {

// Code points of a UTF-8 text (surrogates and over-long forms refused);
// false on text that is not valid UTF-8.
bool decodeUtf8(const std::string& text, std::u32string& codePoints);

// True when `text` (UTF-8) is a web address as described above:
// - scheme "http", "https" or "ftp" in any letter case, then "://";
// - optionally a non-empty user part ending in "@";
// - a host: an IPv4 address outside the private, loopback and link-local
//   ranges (first part 1 to 223, last part 1 to 254), or a domain name of
//   dot-separated labels (letters, digits, characters from U+00A1 to U+FFFF,
//   single inner hyphens) ending in a label of two or more letters;
// - optionally ":" and a port of 2 to 5 digits;
// - optionally a path starting with "/".
// No part may hold white space. Text that is not valid UTF-8 is refused.
bool isValidWebAddress(const std::string& text);

}  // namespace GWX
}  // namespace NRV
