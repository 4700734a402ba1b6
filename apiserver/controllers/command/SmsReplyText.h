#pragma once
// The texts shared by the replies to SMS commands.
#include <cstdint>
#include <initializer_list>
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
// True when the SMS command's body carries arguments ("args" not empty):
// the status replies take none and then send nothing.
bool hasSmsArguments(const Json::Value& body);
// jsonText of the member that `keys` lead to; "" when a step is missing or
// not an object.
std::string jsonTextAt(const Json::Value& node, std::initializer_list<const char*> keys);
// One coordinate as degrees and decimal minutes with its hemisphere:
// 44.9778 with " N"/" S" gives "44 58.66800 N"; 0 counts as negative.
std::string formatCoordinate(double value, const std::string& positive, const std::string& negative);
// The radio's signal quality index as dBm ("-73dBm" for 20); "n/a" when it
// is empty or no decimal integer.
std::string signalDbmText(const Json::Value& rssi);

}  // namespace GWX
}  // namespace NRV
