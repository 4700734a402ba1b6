/*
 * Reads the "lora" and "network" sections of a JSON configuration into a ChannelPlanSettings that
 * starts with its own defaults. A field is overwritten only when its key is present and holds the
 * right type and range. Small readers per kind of value share that rule: checked integers,
 * optional integers, datarates limited to 0..15, booleans and strings. A missing or non-object
 * section is replaced by a static empty object, so every read falls back to the default.
 * storeIsm2400Defaults goes the other way and writes default 2.4 GHz frequencies into a JSON
 * object for any of those keys it lacks.
 */
#include "Lora/ChannelPlanSettings.h"

#include <limits>

#include "nrv/Logger.h"

namespace Lora {
namespace {

// Indexed in parallel with settings.frequencyISM2400 and ISM2400_DEFAULTS, so key i always pairs
// with element i of both.
const char* const ISM2400_KEYS[3] = {"frequencyISM2400", "frequencyISM2400_2", "frequencyISM2400_3"};
// Same pairing for the second concentrator's list, settings.frequencyISM2400Second.
const char* const ISM2400_SECOND_KEYS[3] = {"frequencyISM2400_2_1", "frequencyISM2400_2_2", "frequencyISM2400_2_3"};

void warnUnusable(const char* key) {
    NRV_LOG_WARNING("Setting ['lora']['%s'] is not usable, using the default", key);
}

// Each reader leaves `value` alone when the key is absent, and warns when it
// is present but of the wrong type or range.
template <typename T>
void readInteger(const Json::Value& section, const char* key, T& value) {
    if (!section.isMember(key)) return;
    const Json::Value& member = section[key];
    // The value must fit the target type T. For a uint32_t field, -1 fails the lower bound and
    // 5000000000 fails the upper one; both log a warning and keep the default.
    if (member.isInt64() && member.asInt64() >= std::numeric_limits<T>::min() &&
        member.asInt64() <= static_cast<int64_t>(std::numeric_limits<T>::max())) {
        value = static_cast<T>(member.asInt64());
    } else {
        warnUnusable(key);
    }
}

// Same range rule as readInteger, but a rejected value logs no warning and leaves the optional as
// it was, normally empty.
template <typename T>
void readOptionalInteger(const Json::Value& section, const char* key, std::optional<T>& value) {
    if (!section.isMember(key)) return;
    const Json::Value& member = section[key];
    if (member.isInt64() && member.asInt64() >= std::numeric_limits<T>::min() &&
        member.asInt64() <= static_cast<int64_t>(std::numeric_limits<T>::max())) {
        value = static_cast<T>(member.asInt64());
    }
    // Anything else counts as "not an integer", which the plans handle.
}

void readDatarate(const Json::Value& section, const char* key, int8_t& value) {
    // Reads into a copy so a number that fits int8_t but is outside 0..15, such as 20, is rejected
    // here without reaching the field.
    int8_t read = value;
    readInteger(section, key, read);
    if (read < 0 || read > 15) {
        warnUnusable(key);
        return;
    }
    value = read;
}

void readBool(const Json::Value& section, const char* key, bool& value) {
    if (!section.isMember(key)) return;
    if (section[key].isBool()) value = section[key].asBool();
    else warnUnusable(key);
}

void readText(const Json::Value& section, const char* key, std::string& value) {
    if (!section.isMember(key)) return;
    if (section[key].isString()) value = section[key].asString();
    else warnUnusable(key);
}

}  // namespace

ChannelPlanSettings ChannelPlanSettings::fromConfig(const Json::Value& root) {
    ChannelPlanSettings settings;
    static const Json::Value empty(Json::objectValue);
    // Checking isObject before indexing keeps every later lookup on an object; a non-object root
    // or section becomes the empty object.
    const Json::Value& lora = root.isObject() && root["lora"].isObject() ? root["lora"] : empty;

    readDatarate(lora, "minDatarate", settings.minDatarate);
    readDatarate(lora, "maxDatarate", settings.maxDatarate);
    // Read directly rather than through readBool, so a value of the wrong type is ignored without
    // a warning.
    if (lora["dutyCycleEnabled"].isBool()) settings.dutyCycleEnabled = lora["dutyCycleEnabled"].asBool();
    readInteger(lora, "rx1DatarateOffset", settings.rx1DatarateOffset);
    readInteger(lora, "rx2Datarate", settings.rx2Datarate);
    readInteger(lora, "rx2Frequency", settings.rx2Frequency);
    readInteger(lora, "pingSlotDatarate", settings.pingSlotDatarate);
    readInteger(lora, "pingSlotFrequency", settings.pingSlotFrequency);
    readBool(lora, "pingSlotFreqHop", settings.pingSlotFreqHop);
    readInteger(lora, "beaconInterval", settings.beaconInterval);
    readInteger(lora, "maxTxPower", settings.maxTxPower);
    readInteger(lora, "frequencySubBand", settings.frequencySubBand);
    readOptionalInteger(lora, "frequencySubBand2", settings.frequencySubBand2);

    readInteger(lora, "dwelltimeUp", settings.dwelltimeUp);
    readOptionalInteger(lora, "dwelltimeDown", settings.dwelltimeDown);
    readBool(lora, "lbtEnabled", settings.lbtEnabled);
    readOptionalInteger(lora, "maxEIRP", settings.maxEIRP);
    readText(lora, "country", settings.country);

    readInteger(lora, "frequencyEU", settings.frequencyEU);
    readInteger(lora, "frequencyEU2", settings.frequencyEU2);
    readInteger(lora, "frequencyKR", settings.frequencyKR);
    readInteger(lora, "frequencyKR2", settings.frequencyKR2);
    readInteger(lora, "frequencyAS", settings.frequencyAS);
    readInteger(lora, "frequencyAS2", settings.frequencyAS2);
    readInteger(lora, "frequencyRU", settings.frequencyRU);
    readInteger(lora, "frequencyRU2", settings.frequencyRU2);
    readInteger(lora, "frequencyIN", settings.frequencyIN);
    // Each pass reads one entry from both lists; absent keys keep the struct's defaults.
    for (int i = 0; i < 3; ++i) {
        readInteger(lora, ISM2400_KEYS[i], settings.frequencyISM2400[i]);
        readInteger(lora, ISM2400_SECOND_KEYS[i], settings.frequencyISM2400Second[i]);
    }

    // The network mode is 1 for a public LoRaWAN network (a boolean before
    // start-up normalises it).
    const Json::Value& network = root.isObject() && root["network"].isObject() ? root["network"] : empty;
    const Json::Value& publicMode = network["public"];
    // A boolean is taken as is; an unsigned number counts as public only when it equals 1, so
    // "public": 2 gives false. Any other type keeps the default.
    if (publicMode.isBool()) settings.publicNetwork = publicMode.asBool();
    else if (publicMode.isUInt()) settings.publicNetwork = publicMode.asUInt() == 1;
    return settings;
}

void ChannelPlanSettings::storeIsm2400Defaults(Json::Value& lora) {
    for (int i = 0; i < 3; ++i) {
        // Only missing keys are filled, and both lists get the same default for index i. Keys that
        // are present, even with the wrong type, are left untouched.
        if (!lora.isMember(ISM2400_KEYS[i])) lora[ISM2400_KEYS[i]] = ISM2400_DEFAULTS[i];
        if (!lora.isMember(ISM2400_SECOND_KEYS[i])) lora[ISM2400_SECOND_KEYS[i]] = ISM2400_DEFAULTS[i];
    }
}

}  // namespace Lora
