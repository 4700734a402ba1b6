#pragma once
// The user's abort (SIGINT) and the loop's pauses, shared with the other tools.
#include "LoraApp/Tool/ToolAbort.h"

namespace Flockcast {

using NRV::LoRa::Tool::abortCount;
using NRV::LoRa::Tool::aborted;
using NRV::LoRa::Tool::installAbortHandler;
using NRV::LoRa::Tool::sleepMilliseconds;

}  // namespace Flockcast
