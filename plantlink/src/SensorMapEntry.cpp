/*
 * Parses one element of the managed-sensor list into the id, src and sensor fields. Checks run in
 * order: the element must be an object, then each attribute must be present, be a string and be
 * non-empty after trimming, and finally no field may contain '@'. The first check that fails
 * writes its message through setErrorText and returns false. The fields are assigned only after
 * every check has passed, so a failed call leaves the entry unchanged. The id is lowercased as
 * well as trimmed, while src and sensor keep their case.
 */
#include <plantlink/SensorMapEntry.h>

#include "ErrorText.h"

#include <nrv/Text.h>

namespace NRV {
namespace SCADA {

using PlantLink::setErrorText;

// Attribute names looked up in each list element.
const std::string SensorMapEntry::JSON_ATTR_ID = "id";
const std::string SensorMapEntry::JSON_ATTR_SRC = "src";
const std::string SensorMapEntry::JSON_ATTR_SENSOR = "sensor";
const std::string SensorMapEntry::JSON_ATTR_STATUS = "status";

bool SensorMapEntry::LoadJson(const Json::Value& value, std::string* error) {
    if (!value.isObject()) {
        setErrorText(error, "Corresponding json section is not an object.");
        return false;
    }
    if (!value.isMember(JSON_ATTR_ID)) {
        setErrorText(error, "Identifier of a managed sensor is not provided.");
        return false;
    }
    if (!value[JSON_ATTR_ID].isString()) {
        setErrorText(error, "Specified sensor identifier is not a string.");
        return false;
    }
    // Example: "  A1B2 " becomes "a1b2"; a value made only of spaces trims to empty and is refused
    // below.
    const std::string newId = Text::toLowerCase(Text::trim(value[JSON_ATTR_ID].asString()));
    if (newId.empty()) {
        setErrorText(error, "Specified sensor identifier is empty.");
        return false;
    }
    // idText points into newId, which lives until the function returns, so it stays valid for
    // every message below.
    const char* idText = newId.c_str();

    if (!value.isMember(JSON_ATTR_SRC)) {
        setErrorText(error, "Source value is not specified for the [%s] sensor.", idText);
        return false;
    }
    if (!value[JSON_ATTR_SRC].isString()) {
        setErrorText(error, "Specified source value is not a string for the [%s] sensor.", idText);
        return false;
    }
    const std::string newSrc = Text::trim(value[JSON_ATTR_SRC].asString());
    if (newSrc.empty()) {
        setErrorText(error, "Specified source value is empty for the [%s] sensor.", idText);
        return false;
    }

    if (!value.isMember(JSON_ATTR_SENSOR)) {
        setErrorText(error, "Sensor definition is not specified for the [%s] sensor.", idText);
        return false;
    }
    if (!value[JSON_ATTR_SENSOR].isString()) {
        setErrorText(error, "Sensor definition value is not a string for the [%s] sensor.", idText);
        return false;
    }
    const std::string newSensor = Text::trim(value[JSON_ATTR_SENSOR].asString());
    if (newSensor.empty()) {
        setErrorText(error, "Specified sensor definition value is empty for the [%s] sensor.", idText);
        return false;
    }

    // "@" joins src and id into the map's keys.
    if (newId.find('@') != std::string::npos) {
        setErrorText(error, "Invalid identifier [%s] specified for a managed sensor sensor.", idText);
        return false;
    }
    if (newSrc.find('@') != std::string::npos) {
        setErrorText(error, "Invalid source value [%s] specified for [%s] the managed sensor sensor.", newSrc.c_str(),
                     idText);
        return false;
    }
    // The sensor value goes into the map's values rather than its keys, but it is held to the same
    // '@' rule.
    if (newSensor.find('@') != std::string::npos) {
        setErrorText(error, "Invalid sensor definition [%s] specified for the [%s@%s] managed sensor sensor.",
                     newSensor.c_str(), newSrc.c_str(), idText);
        return false;
    }
    // Assigning only here keeps a half-parsed element from overwriting an entry that was already
    // valid.
    id = newId;
    sensor = newSensor;
    src = newSrc;
    return true;
}

}  // namespace SCADA
}  // namespace NRV
