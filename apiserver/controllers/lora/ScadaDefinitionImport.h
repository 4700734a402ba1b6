#pragma once
// Import of one custom sensor definition from three uploaded files, told
// apart by their upload names: "sensor_definition" (a JSON object),
// "sensor_decoder" (the decoder script, taken as text) and "sensor_details"
// ({"src", "sensor": "<manufacturer>/<sensor type>", optional "overwrite"}).
// The two files are staged, in the layout "scada-cli definitions --import"
// reads, in a fresh private directory that is removed afterwards.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {

struct SensorDefinitionUpload {
    Json::Value definition;
    std::string decoder;
    std::string source;
    std::string manufacturer;
    std::string sensorType;
    bool overwrite = false;
};

// 1 to 32 characters, a letter first, then letters, digits, "-" and "_".
bool isValidSensorName(const std::string& name);

// Checks the request data's "files" and reads the three files into `upload`:
// success, or 400 naming what is wrong.
NRV::API::Response validateDefinitionUpload(const Json::Value& data, SensorDefinitionUpload& upload);

// The whole import: the tool's answer, or the failure of the step that
// stopped it.
NRV::API::Response importSensorDefinition(const Json::Value& data);

}  // namespace GWX
}  // namespace NRV
