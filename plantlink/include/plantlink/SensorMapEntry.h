#pragma once
// One entry of the managed-sensor list: {"id", "src", "sensor"}, each
// trimmed; the id is kept in lower case.
#include <json/value.h>
#include <string>

namespace NRV {
namespace SCADA {

class SensorMapEntry {
public:
    static const std::string JSON_ATTR_ID;      // "id"
    static const std::string JSON_ATTR_SRC;     // "src"
    static const std::string JSON_ATTR_SENSOR;  // "sensor"
    static const std::string JSON_ATTR_STATUS;  // "status"

    // True when `value` is a valid entry; fills the fields.
    bool LoadJson(const Json::Value& value, std::string* error);

    std::string id;
    std::string sensor;
    std::string src;
};

}  // namespace SCADA
}  // namespace NRV
