/*
 * Reads the relay's UDP port and its three breaker settings from the configuration. Each value
 * goes through readWhole with its own range and the struct's default as fallback. readWhole
 * returns a present whole number in range unchanged. Anything else present gives the fallback and
 * one warning line, while a missing section or key falls back silently.
 */
#include "RelaySettings.h"

#include <limits>

#include "Process/ConfigJson.h"

namespace {

// A whole JSON number from `minimum` to `maximum`, else `fallback`.
int64_t readWhole(const Json::Value& config, const char* sectionName, const char* key, int64_t minimum,
                  int64_t maximum, int64_t fallback, std::vector<std::string>& warnings) {
    const Json::Value& member = ConfigJson::member(ConfigJson::member(config, sectionName), key);
    if (member.isNull()) return fallback;
    // isIntegral rejects fractions, and isInt64 rejects values beyond int64 before asInt64 is
    // called. For example, kelpPort 70000 gives "udp.kelpPort is not a whole number from 1 to
    // 65535, using 1790" and port 1790.
    if (member.isIntegral() && member.isInt64() && member.asInt64() >= minimum && member.asInt64() <= maximum)
        return member.asInt64();
    warnings.push_back(std::string(sectionName) + "." + key + " is not a whole number from " +
                       std::to_string(minimum) + " to " + std::to_string(maximum) + ", using " +
                       std::to_string(fallback));
    return fallback;
}

}  // namespace

RelaySettings readRelaySettings(const Json::Value& config, std::vector<std::string>& warnings) {
    // The breaker values are capped at int32 max, so breakerThreshold fits in its int and the
    // casts below keep the value.
    const int64_t largest = std::numeric_limits<int32_t>::max();
    RelaySettings settings;
    settings.port = static_cast<uint16_t>(readWhole(config, "udp", "kelpPort", 1, 65535, settings.port, warnings));
    settings.breakerThreshold = static_cast<int>(
        readWhole(config, "kelp", "breakerThreshold", 0, largest, settings.breakerThreshold, warnings));
    settings.breakerTimeMs = static_cast<uint64_t>(readWhole(config, "kelp", "breakerTime", 0, largest,
                                                             static_cast<int64_t>(settings.breakerTimeMs), warnings));
    settings.breakerTimeMaxMs = static_cast<uint64_t>(readWhole(
        config, "kelp", "breakerTimeMax", 0, largest, static_cast<int64_t>(settings.breakerTimeMaxMs), warnings));
    return settings;
}
