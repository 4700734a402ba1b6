#pragma once
// flockcast's command line: the tools' shared passes plus its own options
// (-sleep in milliseconds, -mcmaxtime).
#include <string>
#include <vector>

#include "LoraApp/Tool/ToolCommandLine.h"

class ToolSettings;

namespace Flockcast {

using NRV::LoRa::Tool::asksForHelp;
using NRV::LoRa::Tool::asksForVersion;
using NRV::LoRa::Tool::loadSettingsFiles;
using NRV::LoRa::Tool::Next;
using NRV::LoRa::Tool::Options;
using NRV::LoRa::Tool::readNumber;
using NRV::LoRa::Tool::scanLogOptions;
using NRV::LoRa::Tool::VERSION;

// Fifth pass: the options that change the settings and the device list.
// STOP_FAILED (after the error log) for an invalid -deveui, -mctype or
// -mcgid.
Next scanRunOptions(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings);

}  // namespace Flockcast
