#pragma once
// Strict JSON parsing of outside text (request bodies, files, messages): the
// root must be an object or an array, nothing may follow it, and no comments
// or duplicate keys.
#include <cstddef>
#include <string>

#include <json/json.h>

namespace NRV {

// False with the reader's error text when the text is not strict JSON or
// nests deeper than the limit of every reader of outside text. Never throws.
bool parseStrictJson(const char* begin, const char* end, Json::Value& value, std::string& errors);
bool parseStrictJson(const std::string& text, Json::Value& value, std::string& errors);

// Strings from this many bytes on (quotes and escapes included) count as long.
const std::size_t LONG_JSON_STRING_BYTES = 64 * 1024;

// The same for a text the caller gives up: it is empty on return. The long
// strings of member values and array elements are decoded in the text's own
// buffer, so that a large document costs its text and its value, not a
// third copy on the way.
bool parseStrictJsonConsuming(std::string&& text, Json::Value& value, std::string& errors,
                              std::size_t longStringBytes = LONG_JSON_STRING_BYTES);

}  // namespace NRV
