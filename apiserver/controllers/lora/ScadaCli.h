#pragma once
// Every action on sensor definitions, the managed-sensor map and the BACnet
// output map is one run of the board tool "scada-cli", from an argument
// vector (no shell). The tool answers with a JSON object on standard output:
// "result" on success, "error" (a text) with a non-zero exit status on
// failure. Each operation hands back that answer as an API response.
#include <string>
#include <vector>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace ScadaCli {

// Runs `program` with `arguments`: success (with the tool's "result", if
// any), or 500 with the tool's "error" text, "Failed to execute command." or
// "Failed to parse command execution result.".
NRV::API::Response runScadaCli(const std::string& program, const std::vector<std::string>& arguments);

// Managed-sensor map. `withStatus` asks for the sensors' run status too.
NRV::API::Response showSensorMap(bool withStatus);
NRV::API::Response importSensorMap(const std::string& file);
NRV::API::Response exportSensorMap(const std::string& file);
// `key`: the sensor's source, "@" and its identifier.
NRV::API::Response purgeSensorFromMap(const std::string& key);
NRV::API::Response clearSensorMap();

// Sensor definitions. `name`: the source, "/" and the sensor name.
NRV::API::Response listDefinitions();
NRV::API::Response listDefaultDefinitions();
NRV::API::Response listCustomDefinitions();
NRV::API::Response purgeDefinition(const std::string& name);
NRV::API::Response clearCustomDefinitions();
// Imports the definitions staged below `directory`; `overwrite` replaces
// existing ones.
NRV::API::Response importDefinitions(const std::string& directory, bool overwrite);

// BACnet output map.
NRV::API::Response showBacnetMap(bool withStatus);
NRV::API::Response importBacnetMap(const std::string& file);
NRV::API::Response exportBacnetMap(const std::string& file);
NRV::API::Response purgeBacnetSensor(const std::string& key);
NRV::API::Response clearBacnetMap();

}  // namespace ScadaCli
}  // namespace GWX
}  // namespace NRV
