#pragma once
// flockcast's command line. Options are matched exactly; an option that
// takes a value counts only when another argument follows it; unknown
// arguments are ignored. The scan runs in passes, since what one pass finds
// (help, the log, the settings file) must be in place before the next.
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"

class ToolSettings;

namespace Flockcast {

struct Options {
    std::string programPath;
    std::string workingDirectory;
    std::string resultFile;
    std::string progressFile;
    // Empty unless -log names a file.
    std::string logFile;
    bool keepSettingsFile = false;
    bool keepLog = false;
    bool removeInput = false;
    bool listDevices = false;
    bool devicesGiven = false;
    std::vector<NRV::LoRa::Eui64> devices;
    // 0 as configured; 1, 2, 3: info, debug, trace.
    int verbosity = 0;
};

// What a pass leaves the program to do.
enum class Next { RUN, STOP_OK, STOP_FAILED };

// The values of -h, -help, --help and -version, --version.
bool asksForHelp(const std::vector<std::string>& arguments);
bool asksForVersion(const std::vector<std::string>& arguments);
const char* const VERSION = "1.0.18";

// Third pass: -log [file], -kjson, -klog.
void scanLogOptions(const std::vector<std::string>& arguments, Options& options);

// Fourth pass: every -j, -json, --json loads its settings file (deleted
// afterwards unless -kjson). STOP_OK with `usageError` set when a file
// name is missing; STOP_FAILED when a file does not load.
Next loadSettingsFiles(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings,
                       std::string& usageError);

// Fifth pass: the options that change the settings and the device list.
// STOP_FAILED (after the error log) for an invalid -deveui, -mctype or
// -mcgid.
Next scanRunOptions(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings);

// A number as the C library reads it in automatic base (decimal, 0x hex,
// leading 0 octal); what does not read gives 0.
unsigned long readNumber(const std::string& text);

}  // namespace Flockcast
