#pragma once
// skyfling's command line: the tools' shared passes plus its own options
// (-i and the three pauses, given in seconds).
#include <string>
#include <vector>

#include "LoraApp/Tool/ToolCommandLine.h"

class ToolSettings;

namespace Skyfling {

using NRV::LoRa::Tool::Next;
using NRV::LoRa::Tool::Options;

// Fifth pass: the options that change the settings and the device list.
// STOP_FAILED (after the error log) for an invalid -deveui, -mctype or
// -mcgid.
Next scanRunOptions(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings);

}  // namespace Skyfling
