#include "controllers/radio/WifiChannels.h"

#include <cstdint>
#include <limits>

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

}  // namespace WifiChannels
}  // namespace GWX
}  // namespace NRV
