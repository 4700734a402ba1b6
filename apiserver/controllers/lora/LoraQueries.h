#pragma once
// The reads of GET lora/...: network-server data through radioctl and the
// station configuration file chosen from the device's hardware facts.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraQueries {

// What became of a GET path.
enum class Outcome { ANSWERED, UNKNOWN_PATH };

// Answers the radioctl reads (config, stats, gateways, packets, profiles,
// devices and sessions by list, EUI or page, join requests) and the station
// configuration: success with the console's JSON, 500 when radioctl failed
// or printed no JSON, 404 "path not found" for a malformed device or session
// path (nothing run). UNKNOWN_PATH leaves the response alone.
Outcome answer(const std::string& path, API::Response& response);

// The station configuration file (under "/opt/lora") for the device facts
// "productId", "hardwareVersion", "loraProductId" and "accessoryCards".
std::string stationConfigFile(const Json::Value& system);

}  // namespace LoraQueries
}  // namespace GWX
}  // namespace NRV
