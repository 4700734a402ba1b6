#pragma once
// The text of every JSON answer: tab-indented, one member or element per
// line, non-ASCII characters as \u escapes, and a line feed at the end. It is
// the JSON library's styled text byte for byte; clients and tests compare it.
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {

std::string styledJson(const Json::Value& value);
// The same text appended to `text` (a large answer is not copied again
// behind its headers).
void appendStyledJson(const Json::Value& value, std::string& text);

}  // namespace API
}  // namespace NRV
