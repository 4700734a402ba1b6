/*
 * Chooses which gateway stat fields to require by HAL version text, names the first one a stat
 * lacks (empty text when none is missing), and reads the join and RX1 delays, given in seconds,
 * from the lora section.
 */
#include "Lora/NetworkServerConstants.h"

const std::vector<std::string>& requiredStatFields(const std::string& halText) {
    return halText == ExtendedStatHalVersion ? ExtendedStatFields : StatFields;
}

std::string firstMissingStatField(const std::string& halText,
                                  const std::function<bool(const std::string&)>& hasMember) {
    for (const std::string& name : requiredStatFields(halText))
        if (!hasMember(name)) return name;
    return std::string();
}

void ReceiveDelays::load(const Json::Value& loraSection) {
    if (!loraSection.isObject()) return;
    const Json::Value& joinDelay = loraSection["joinDelay"];
    // A missing or non-unsigned value keeps the earlier delay; joinDelay 5 gives 5000 ms and
    // 5000000 µs.
    if (joinDelay.isUInt()) {
        joinAcceptDelayMs = uint64_t(joinDelay.asUInt()) * 1000;
        joinAcceptDelayMicros = uint64_t(joinDelay.asUInt()) * 1000000;
    }
    const Json::Value& rx1Delay = loraSection["rx1Delay"];
    if (rx1Delay.isUInt()) {
        rx1DelayMs = uint64_t(rx1Delay.asUInt()) * 1000;
        rx1DelayMicros = uint64_t(rx1Delay.asUInt()) * 1000000;
    }
}
