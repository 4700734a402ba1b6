#pragma once
// The changes of PUT, POST and DELETE lora/...: console commands through
// radioctl whose reply decides the answer.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraChanges {

enum class Outcome { ANSWERED, UNKNOWN_PATH };

// PUT lora/devices, lora/profiles/device, lora/profiles/network.
Outcome edit(const std::string& path, const Json::Value& data, API::Response& response);
// POST lora/devices, lora/sessions, lora/profiles/..., lora/packets/queue,
// lora/keygen, lora/stats/reset.
Outcome add(const std::string& path, const Json::Value& data, API::Response& response);
// DELETE lora/devices[/<EUI>], lora/sessions/<EUI>, lora/gateways/<EUI>,
// lora/profiles/device/<id>, lora/profiles/network/<id>,
// lora/packets/queue/<EUI>[/<id>].
Outcome remove(const std::string& path, API::Response& response);

}  // namespace LoraChanges
}  // namespace GWX
}  // namespace NRV
