#include "controllers/radio/WifiChannels.h"

#include <cstdint>
#include <limits>

#include <nrv/Text.h>

#include "controllers/radio/WifiKeys.h"

namespace NRV {
namespace GWX {
namespace WifiChannels {

bool isValidChannel(const Json::Value& channel) {
    if (channel.isString()) return channel.asString() == WifiKeys::AUTO;
    // Reals are refused even without a fraction: a channel is an integer.
    if (channel.type() != Json::intValue && channel.type() != Json::uintValue) return false;
    if (channel.type() == Json::intValue && channel.asInt64() < 0) return false;
    const uint64_t number = channel.asUInt64();
    if (number > std::numeric_limits<uint16_t>::max()) return false;
    return WifiKeys::CHANNELS.count(static_cast<uint16_t>(number)) != 0;
}

bool isValidChannelText(const std::string& text) {
    if (text == WifiKeys::AUTO) return true;
    // Digits only: the base parser's tolerance of signs and blanks is no
    // part of the stored form.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    uint16_t number = 0;
    return Text::parse(number, text) && WifiKeys::CHANNELS.count(number) != 0;
}

std::string channelList() {
    std::string list;
    for (const auto& channel : WifiKeys::CHANNELS) list += std::to_string(channel.first) + " ";
    return list;
}

}  // namespace WifiChannels
}  // namespace GWX
}  // namespace NRV
