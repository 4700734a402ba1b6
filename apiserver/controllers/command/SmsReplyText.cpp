#include "controllers/command/SmsReplyText.h"

#include <cstdio>
#include <ctime>

namespace NRV {
namespace GWX {

namespace {

const uint32_t SECONDS_PER_DAY = 86400;

}  // namespace

std::string getLocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[17] = "";
    if (::localtime_r(&now, &local) == nullptr || std::strftime(text, sizeof(text), "%F %R", &local) == 0)
        return std::string();
    return text;
}

std::string smsReplyText(const std::vector<std::string>& lines) {
    std::string text;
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
        std::snprintf(buffer, sizeof(buffer), "%uday%s ", seconds / SECONDS_PER_DAY,
                      seconds >= 2 * SECONDS_PER_DAY ? "s" : "");
        text = buffer;
    }
    const uint32_t rest = seconds % SECONDS_PER_DAY;
    std::snprintf(buffer, sizeof(buffer), "%02u:%02u:%02u", rest / 3600, rest % 3600 / 60, rest % 3600 % 60);
    return text + buffer;
}

}  // namespace GWX
}  // namespace NRV
