#pragma once
// The console's replies as JSON values, in one pass over the text. A device
// list of thousands of rows is parsed on every GET; the JSON library's reader
// takes several times as long for it.
#include <json/json.h>

namespace NRV {
namespace GWX {
namespace ConsoleJson {

// Builds the value straight from the text when the text keeps to the plain
// form the console writes: objects, arrays, strings without escapes,
// numbers, true, false and null, with white space between them. The value is
// then the one the JSON library's reader gives. False for any other text
// (escapes, comments, a byte-order mark, trailing commas, repeated member
// names, numbers out of range, syntax errors): `value` is then unspecified
// and the caller parses the text with the library.
bool parsePlain(const char* begin, const char* end, Json::Value& value);

}  // namespace ConsoleJson
}  // namespace GWX
}  // namespace NRV
