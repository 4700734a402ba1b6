/*
 * Builds the text pieces of SMS replies from JSON values and numbers. jsonText is the one
 * conversion from a JSON scalar to reply text, and joinJsonStrings and jsonTextAt both go through
 * it, so arrays and objects always read as "". smsReplyText joins the given lines and ends with
 * getLocalTimeText, which reads the clock anew at each call.
 */
#include "controllers/command/SmsReplyText.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include <nrv/Text.h>

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// Splits an uptime into whole days and the time of day left over.
const uint32_t SECONDS_PER_DAY = 86400;

}  // namespace

std::string getLocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // 17 bytes hold the 16 characters of "YYYY-MM-DD HH:MM" and the terminating NUL. strftime
    // returns 0 when the text would not fit, for example with a five-digit year, and the reply
    // then carries "".
    char text[17] = "";
    if (::localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof(text), "%F %R", &local) == 0)
        return std::string();
    return text;
}

std::string smsReplyText(const std::vector<std::string>& lines) {
    std::string text;
    // Every line, the last one too, gets its line feed, so the time stamp stands on a line of its
    // own; with no lines the text is the time stamp alone.
    for (const std::string& line : lines) text += line + "\n";
    return text + getLocalTimeText();
}

std::string jsonText(const Json::Value& value) {
    if (value.isNull() || value.isArray() || value.isObject()) return std::string();
    return value.asString();
}

std::string joinJsonStrings(const Json::Value& array, const std::string& separator) {
    std::string text;
    if (!array.isArray()) return text;
    for (Json::ArrayIndex index = 0; index < array.size(); ++index) {
        if (index != 0) text += separator;
        text += jsonText(array[index]);
    }
    return text;
}

std::string formatUptime(uint32_t seconds) {
    std::string text;
    char buffer[32];
    if (seconds >= SECONDS_PER_DAY) {
        // 172800 seconds gives "2days " and 86400 gives "1day "; below 86400 there is no day part
        // at all, so 86399 reads "23:59:59".
        std::snprintf(buffer, sizeof(buffer), "%uday%s ", seconds / SECONDS_PER_DAY,
                      seconds >= 2 * SECONDS_PER_DAY ? "s" : "");
        text = buffer;
    }
    const uint32_t rest = seconds % SECONDS_PER_DAY;
    // For 90061 seconds the rest after one day is 3661: 1 hour, 1 minute, 1 second, giving
    // "01:01:01".
    std::snprintf(buffer, sizeof(buffer), "%02u:%02u:%02u", rest / 3600, rest % 3600 / 60, rest % 3600 % 60);
    return text + buffer;
}

bool hasSmsArguments(const Json::Value& body) {
    const Json::Value& arguments = NRV::API::memberOrNull(body, "args");
    // Containers count only when they hold something, and any other non-null value counts: "args":
    // "" is true, "args": [] is false and a missing "args" is false.
    return (arguments.isArray() || arguments.isObject()) ? !arguments.empty() : !arguments.isNull();
}

std::string jsonTextAt(const Json::Value& node, std::initializer_list<const char*> keys) {
    const Json::Value* current = &node;
    for (const char* key : keys) {
        // Each key steps one level down; the walk ends with "" as soon as findMember gives null.
        current = NRV::API::findMember(*current, key);
        if (current == nullptr) return std::string();
    }
    return jsonText(*current);
}

std::string formatCoordinate(double value, const std::string& positive, const std::string& negative) {
    // The sign goes only into the hemisphere suffix, so degrees and minutes are both taken from
    // the magnitude: -93.265 with " E"/" W" gives 93 degrees and 0.265 * 60 = "15.90000", so "93
    // 15.90000 W".
    const double magnitude = std::fabs(value);
    // Whole degrees as the receiver's 16-bit field holds them.
    const int16_t degrees = static_cast<int16_t>(magnitude);
    std::ostringstream minutes;
    minutes.setf(std::ios::fixed);
    minutes.precision(5);
    minutes << (magnitude - degrees) * 60;
    return std::to_string(degrees) + " " + minutes.str() + (value > 0 ? positive : negative);
}

std::string signalDbmText(const Json::Value& rssi) {
    int32_t index = 0;
    // A null or missing value gives "" from jsonText, which does not parse, so it reads "n/a" as
    // well.
    if (!NRV::Text::parse(index, jsonText(rssi))) return "n/a";
    // Kept in 16 bits, as the radio reports it.
    const int16_t dbm = static_cast<int16_t>(int64_t{2} * index - 113);
    return std::to_string(dbm) + "dBm";
}

}  // namespace GWX
}  // namespace NRV
