// The radio, beacon and ADR keys of `lora`, completed against the limits of
// the channel plan.
#include <algorithm>

#include "Lora/ChannelPlan.h"
#include "Process/ConfigJson.h"
#include "Process/ConfigurationCompletion.h"
#include "nrv/Logger.h"

using ConfigJson::member;

namespace {

const uint32_t SECONDS_PER_DAY = 86400;
const unsigned MAXIMUM_BEACON_POWER = 27;

// The plan's downlink datarate range.
struct DownlinkRange {
    int lowest;
    int highest;
    // Both ends are inclusive.
    bool contains(int datarate) const { return datarate >= lowest && datarate <= highest; }
};

// A beacon or ping-slot datarate: the configured one when it lies in the
// downlink range, else the plan's beacon datarate.
int downlinkDatarate(const Json::Value& value, const DownlinkRange& range, const Lora::ChannelPlan& plan) {
    // Only unsigned values are considered, and the cast keeps the low byte, so 257 is checked as
    // 1. A value outside the range falls back to the plan's beacon datarate.
    if (value.isUInt()) {
        const int datarate = static_cast<uint8_t>(value.asUInt());
        if (range.contains(datarate)) return datarate;
    }
    return plan.getBeaconDatarate();
}

// Values the 64-channel plans accept as a datarate given in another form
// than an integer: below 14 and none of the unused 5, 6 and 7.
bool qualifiesAsSubBandDatarate(const Json::Value& value) {
    uint64_t datarate = 0;
    // For example, 3 and 13 qualify, while 6 and 14 do not.
    return ConfigJson::convertsToUnsigned(value, datarate) && datarate < 14 && (datarate < 5 || datarate > 7);
}

// Absent, unreadable, or above 7.
bool isMissingOrAboveSeven(const Json::Value& value) {
    uint64_t datarate = 0;
    return !ConfigJson::convertsToUnsigned(value, datarate) || datarate > 7;
}

void completeUsDatarateLimits(Json::Value& lora) {
    for (const auto& key : {std::make_pair("minDatarateUS", 0), std::make_pair("maxDatarateUS", 4)}) {
        const Json::Value& value = member(lora, key.first);
        // A key is left as it is when it holds an integer of any value, or a value that qualifies.
        // Otherwise the minimum becomes 0 and the maximum becomes 4.
        if (!value.isInt64() && !qualifiesAsSubBandDatarate(value)) lora[key.first] = key.second;
    }
}

void completeEuDatarateLimits(Json::Value& lora) {
    for (const auto& key : {std::make_pair("minDatarateEU", 0), std::make_pair("maxDatarateEU", 5)}) {
        const Json::Value& value = member(lora, key.first);
        // Same rule, but any value up to 7 is kept; the defaults are 0 and 5.
        if (!value.isInt64() && isMissingOrAboveSeven(value)) lora[key.first] = key.second;
    }
}

// minDatarate and maxDatarate by band, when they are no integers.
void completeAdrDatarateLimits(Json::Value& lora) {
    // Bands other than US915, AU915 and EU868 keep their values unchanged.
    const std::string band = ConfigJson::text(member(lora, "frequencyBand"));
    const Json::Value& minimum = member(lora, "minDatarate");
    if (!minimum.isInt64()) {
        if (band == "US915" || band == "AU915") {
            if (!qualifiesAsSubBandDatarate(minimum)) lora["minDatarate"] = 0;
        } else if (band == "EU868") {
            if (isMissingOrAboveSeven(minimum)) lora["minDatarate"] = 0;
        }
    }
    const Json::Value& maximum = member(lora, "maxDatarate");
    if (!maximum.isInt64()) {
        if (band == "US915" || band == "AU915") {
            // The default maximum is 3 for US915 and 5 for AU915.
            if (!qualifiesAsSubBandDatarate(maximum)) lora["maxDatarate"] = band == "US915" ? 3 : 5;
        } else if (band == "EU868") {
            if (isMissingOrAboveSeven(maximum)) lora["maxDatarate"] = 5;
        }
    }
    const Json::Value& lowest = member(lora, "minDatarate");
    const Json::Value& highest = member(lora, "maxDatarate");
    // The swap happens only when both limits are integers after filling. For example, min 5 and
    // max 3 become min 3 and max 5.
    if (lowest.isInt64() && highest.isInt64() && highest.asInt64() < lowest.asInt64()) {
        // The copy is taken first because maxDatarate is overwritten before minDatarate.
        const Json::Value swapped = highest;
        lora["maxDatarate"] = lowest;
        lora["minDatarate"] = swapped;
    }
}

void completeBeaconKeys(Json::Value& root, Json::Value& lora, const Lora::ChannelPlan& plan,
                        const DownlinkRange& range, RuntimeSettings& runtime) {
    const int beaconDatarate = downlinkDatarate(member(lora, "beaconDatarate"), range, plan);
    lora["beaconDatarate"] = beaconDatarate;
    // The packet forwarder section receives the same datarate.
    ConfigJson::section(root, "packetForwarder")["beaconDatarate"] = beaconDatarate;

    // The plan's own default, not its ping-slot override.
    const uint32_t defaultBeaconFrequency = plan.Lora::ChannelPlan::getPingSlotFrequency();
    const Json::Value& frequency = member(lora, "beaconFrequency");
    // A zero or non-unsigned frequency is replaced by the plan default.
    if (!frequency.isUInt() || frequency.asUInt() == 0) lora["beaconFrequency"] = defaultBeaconFrequency;
    runtime.beaconFrequency = member(lora, "beaconFrequency").asUInt();

    const Json::Value& interval = member(lora, "beaconInterval");
    if (!interval.isUInt()) {
        NRV_LOG_WARNING("Setting for beacon interval not found. Beacon is disabled.");
        lora["beaconInterval"] = 0;
    } else if (interval.asUInt() != 0 && SECONDS_PER_DAY % interval.asUInt() != 0) {
        NRV_LOG_ERROR("Invalid beacon interval, must be a factor of the number of seconds in a day. Beacon is disabled.");
        lora["beaconInterval"] = 0;
    }

    const Json::Value& power = member(lora, "beaconPower");
    if (!power.isUInt()) {
        lora["beaconPower"] = MAXIMUM_BEACON_POWER;
    } else if (power.asUInt() > MAXIMUM_BEACON_POWER) {
        NRV_LOG_WARNING("Invalid beacon power, cannot be greater than 27. Changing to 27.");
        lora["beaconPower"] = MAXIMUM_BEACON_POWER;
    }

    if (!member(lora, "beaconFreqHop").isBool()) lora["beaconFreqHop"] = true;
    // When hopping is on and the plan hops, the configured frequency is overwritten with the
    // default, both in the configuration and in the runtime settings.
    if (lora["beaconFreqHop"].asBool() && plan.hasFrequencyHopping()) {
        lora["beaconFrequency"] = defaultBeaconFrequency;
        runtime.beaconFrequency = defaultBeaconFrequency;
    }

    if (!member(lora, "beaconInfoDesc").isUInt()) lora["beaconInfoDesc"] = 0;
    if (!member(lora, "beaconLatitude").isDouble()) lora["beaconLatitude"] = 0.0;
    if (!member(lora, "beaconLongitude").isDouble()) lora["beaconLongitude"] = 0.0;
}

void completePingSlotKeys(Json::Value& lora, const Lora::ChannelPlan& plan, const DownlinkRange& range) {
    lora["pingSlotDatarate"] = downlinkDatarate(member(lora, "pingSlotDatarate"), range, plan);
    const Json::Value& frequency = member(lora, "pingSlotFrequency");
    // Unlike the beacon, the ping slot takes the plan's own, possibly overridden, ping-slot
    // frequency.
    if (!frequency.isUInt() || frequency.asUInt() == 0) lora["pingSlotFrequency"] = plan.getPingSlotFrequency();
    if (!member(lora, "pingSlotFreqHop").isBool()) lora["pingSlotFreqHop"] = true;
}

}  // namespace

void completeRadioKeys(Json::Value& root, const Lora::ChannelPlan& plan, RuntimeSettings& runtime) {
    Json::Value& lora = ConfigJson::section(root, "lora");
    const DownlinkRange range{plan.getMinDownlinkDatarate(), plan.getMaxDownlinkDatarate()};

    const Json::Value& rx1Offset = member(lora, "rx1DatarateOffset");
    if (rx1Offset.isInt64()) {
        // Compared as the signed bytes the join accept carries.
        const int8_t configured = static_cast<int8_t>(rx1Offset.asInt64());
        lora["rx1DatarateOffset"] = std::min<int>(configured, plan.getMaxRx1DatarateOffset());
    } else {
        lora["rx1DatarateOffset"] = 0;
    }

    const Json::Value& rx2Datarate = member(lora, "rx2Datarate");
    if (rx2Datarate.isInt64()) {
        // The value is clamped into the downlink range: with a range of 8 to 13, a value of 2
        // becomes 8.
        const int64_t limited = std::min<int64_t>(rx2Datarate.asInt64(), range.highest);
        lora["rx2Datarate"] = static_cast<Json::Int64>(std::max<int64_t>(limited, range.lowest));
    } else if (range.lowest > 0 || plan.getMaxPayloadSize(0) == 0) {
        // Datarate 0 carries no downlink here (US915 and AU915, AS923 under
        // its downlink dwell-time limit): an RX2 at 0 could never be used,
        // so the devices listen on the region's own RX2 datarate.
        lora["rx2Datarate"] = plan.getDefaultRx2Datarate();
    } else {
        lora["rx2Datarate"] = 0;
    }

    completeBeaconKeys(root, lora, plan, range, runtime);
    completePingSlotKeys(lora, plan, range);

    const Json::Value& adrStep = member(lora, "ADRStep");
    // Any value outside 1 to 999, or one that is not an integer, becomes 30.
    if (!(adrStep.isInt64() && adrStep.asInt64() >= 1 && adrStep.asInt64() <= 999)) lora["ADRStep"] = 30;
    completeUsDatarateLimits(lora);
    completeEuDatarateLimits(lora);
    // This runs after the US and EU limits are completed; only the band-specific keys depend on
    // frequencyBand.
    completeAdrDatarateLimits(lora);

    // Any integer is kept, including 0 or a negative value; anything else becomes 60.
    if (!member(lora, "dutyCyclePeriod").isInt64()) lora["dutyCyclePeriod"] = 60;
}
