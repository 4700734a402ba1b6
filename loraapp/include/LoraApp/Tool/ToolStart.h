#pragma once
// The start-up steps the multicast and firmware-update tools share once
// their command line is read.
#include "LoraApp/ToolSettings.h"

namespace NRV {
namespace LoRa {
namespace Tool {

// Loads the network server's values (an unset networkID takes its net id in
// the validation), gives the settings `defaultType` when they name none, and
// validates them; false, with the error logged, when they are invalid.
bool loadNetworkAndValidate(ToolSettings& settings, TransmissionType defaultType);

// Connects the process's message queue to the network server's broker with
// the uplink, sent and queued topics; false, logged, when it cannot.
bool connectMessageQueue(const char* clientPrefix);

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
