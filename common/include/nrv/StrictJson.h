#pragma once
// Strict JSON parsing of outside text (request bodies, files, messages): the
// root must be an object or an array, nothing may follow it, and no comments
// or duplicate keys.
#include <string>

#include <json/json.h>

namespace NRV {

// False with the reader's error text when the text is not strict JSON or
// nests deeper than the limit of every reader of outside text. Never throws.
bool parseStrictJson(const char* begin, const char* end, Json::Value& value, std::string& errors);
bool parseStrictJson(const std::string& text, Json::Value& value, std::string& errors);

}  // namespace NRV
