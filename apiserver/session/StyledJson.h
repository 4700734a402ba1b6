#pragma once
// The text of every JSON answer: tab-indented, one member or element per
// line, non-ASCII characters as \u escapes, and a line feed at the end. It is
// the JSON library's styled text byte for byte; clients and tests compare it.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace API {

std::string styledJson(const Json::Value& value);
// The same text appended to `text` (a large answer is not copied again
// behind its headers).
void appendStyledJson(const Json::Value& value, std::string& text);
// A response's envelope, with a result kept as text put in its place.
std::string styledJson(const Response& response);
void appendStyledJson(const Response& response, std::string& text);

// The text a JSON text's value gets as a member of an object `depth` levels
// deep (the envelope's "result" is at depth 1), appended to `text` straight
// from the JSON text: a list of thousands of rows is never held as values.
// Only for the plain form a program writes: objects with their members in
// byte order of their names (as the JSON library keeps them) and no name
// twice, arrays, strings without escapes, numbers, true, false and null,
// with white space between them. False for any other JSON text, which must
// be read into a value first; `text` is then as it was.
bool appendStyledPlainJson(const char* begin, const char* end, unsigned depth, std::string& text);

}  // namespace API
}  // namespace NRV
