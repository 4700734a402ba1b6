#pragma once
// JSON read with the library's default settings (comments, repeated keys,
// text after the root and any root value are accepted), within the nesting
// limit of every reader of outside text.
#include <string>

#include <json/json.h>

namespace NRV {

// False with the reader's error text when the text is no JSON or nests too
// deep (the value is then null). On other errors the value keeps what the
// reader had read. Never throws.
bool parseJson(const char* begin, const char* end, Json::Value& value, std::string& errors);
bool parseJson(const std::string& text, Json::Value& value, std::string& errors);
bool parseJson(const std::string& text, Json::Value& value);

// The library's reader with the given settings and its own stack guard at
// the nesting limit, for the two readers above.
bool parseBoundedJson(Json::CharReaderBuilder& builder, const char* begin, const char* end, Json::Value& value,
                      std::string& errors);

}  // namespace NRV
