#pragma once
// The texts shared by the replies to SMS commands.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {

// The device's local time as "YYYY-MM-DD HH:MM", the last line of every reply.
std::string getLocalTimeText();
// Each line with its line feed, then the time stamp (no line feed after it).
std::string smsReplyText(const std::vector<std::string>& lines);
// The elements' texts joined by `separator`; "" for an empty array.
std::string joinJsonStrings(const Json::Value& array, const std::string& separator);
// "00:00:59", "1day 01:01:01", "2days 00:00:00".
std::string formatUptime(uint32_t seconds);
// A JSON value as the replies show it: a string unchanged, numbers in
// decimal, booleans as "true"/"false", null or a missing member as "".
std::string jsonText(const Json::Value& value);

}  // namespace GWX
}  // namespace NRV
