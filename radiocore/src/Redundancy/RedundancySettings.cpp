/*
 * Builds the pair's settings from the redundancy section of the configuration, checking each
 * value. Where a value is missing or out of range, the struct's default or a floor is kept
 * instead.
 */
#include "Redundancy/RedundancySettings.h"

#include <arpa/inet.h>

#include <algorithm>

#include "Process/ConfigJson.h"
#include "nrv/Logger.h"

namespace {

// A cycle of no length would send heartbeats back to back.
const uint64_t MINIMUM_INTERVAL_MS = 1000;
// Receives wake every 100 ms; a shorter wait would never see an answer.
const uint64_t MINIMUM_ANSWER_TIMEOUT_MS = 100;

// Only a dotted IPv4 string parses; on failure `address` is left as it was, and false marks it
// unset.
bool parseAddress(const Json::Value& value, in_addr_t& address) {
    in_addr parsed{};
    if (!value.isString() || inet_pton(AF_INET, value.asCString(), &parsed) != 1) return false;
    address = parsed.s_addr;
    return true;
}

// Seconds from the configuration, raised to at least one second: 0 gives 1000 ms, and a missing
// value with fallback 80 gives 80000 ms.
uint64_t secondsAsMs(const Json::Value& value, uint64_t fallbackSeconds) {
    const uint64_t seconds = value.isUInt64() ? value.asUInt64() : fallbackSeconds;
    return std::max(seconds * 1000, MINIMUM_INTERVAL_MS);
}

}  // namespace

RedundancySettings RedundancySettings::fromConfig(const Json::Value& redundancy) {
    using ConfigJson::member;
    RedundancySettings settings;
    settings.primaryAddressSet = parseAddress(member(redundancy, "primaryAddress"), settings.primaryAddress);
    if (!settings.primaryAddressSet) NRV_LOG_ERROR("Invalid primary sever address/address not supported");
    settings.secondaryAddressSet = parseAddress(member(redundancy, "secondaryAddress"), settings.secondaryAddress);
    if (!settings.secondaryAddressSet) NRV_LOG_ERROR("Invalid secondary sever address/address not supported");

    const Json::Value& port = member(redundancy, "port");
    // Port 0, values above 65535 and non-integers all leave the default port.
    if (port.isUInt() && port.asUInt() > 0 && port.asUInt() <= 65535) {
        settings.port = static_cast<uint16_t>(port.asUInt());
    }
    settings.defaultIntervalMs = secondsAsMs(member(redundancy, "defaultInterval"), 80);
    settings.failoverIntervalMs = secondsAsMs(member(redundancy, "failoverInterval"), 15);
    const Json::Value& answer = member(redundancy, "answerTimeout");
    // The answer time is read in milliseconds, not seconds, with a floor of 100: 50 becomes 100.
    // When it is absent, the default stays.
    if (answer.isUInt64()) settings.answerTimeoutMs = std::max<uint64_t>(answer.asUInt64(), MINIMUM_ANSWER_TIMEOUT_MS);
    return settings;
}
