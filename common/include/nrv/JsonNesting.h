#pragma once
// How deep a JSON text from outside a program may nest. The JSON readers
// (and the writers of what they read) recurse once or twice per level, and
// some of them run on threads with small stacks (256 KB: an object level of
// the reader takes about 560 bytes on a 64-bit host), so every reader of
// outside text checks this before it parses. The documents of this system
// nest fewer than a dozen levels.
#include <cstddef>
#include <string>

#include <json/json.h>

namespace NRV {

constexpr unsigned JSON_NESTING_LIMIT = 64;

// The longest JSON message from outside that a program reads (an MQTT or
// datagram message, a web service's answer once decompressed): far more
// than any peer sends, while read into values a message costs tens of
// times its length.
constexpr std::size_t JSON_MESSAGE_MAX_BYTES = 1024 * 1024;

// False when arrays and objects nest deeper than the limit. Brackets inside
// strings and comments do not count; text that is not JSON is left to the
// reader, which counts the same way up to its first error.
// A text that will be embedded in a document a level or two down may take a
// lower `limit`, so that the whole document stays within the readers' limit.
bool jsonNestingWithinLimit(const char* begin, const char* end, unsigned limit = JSON_NESTING_LIMIT);
bool jsonNestingWithinLimit(const std::string& text, unsigned limit = JSON_NESTING_LIMIT);
// The same for a value about to be written out: a document that embeds an
// outside value a few levels down can nest deeper than that value did, and
// a file that no reader takes back would lose the whole document.
bool jsonNestingWithinLimit(const Json::Value& value);

// The readers' error text for such a text.
std::string jsonNestingError();
// Whether a reader's error text says just that: the text nests too deep
// (rather than being no JSON), without scanning the text again.
bool isJsonNestingError(const std::string& errors);

}  // namespace NRV
