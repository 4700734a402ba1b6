#pragma once
// The command line shared by the multicast and firmware-update tools.
// Options are matched exactly; an option that takes a value counts only when
// another argument follows it; unknown arguments are ignored. The scan runs
// in passes, since what one pass finds (help, the log, the settings file)
// must be in place before the next.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "LoraApp/Eui64.h"

class ToolSettings;

namespace NRV {
namespace LoRa {
namespace Tool {

using Arguments = std::vector<std::string>;

struct Options {
    std::string programPath;
    std::string workingDirectory;
    // Stored only: no tool reads it.
    std::string inputFile;
    std::string resultFile;
    std::string progressFile;
    // Empty unless -log names a file.
    std::string logFile;
    bool keepSettingsFile = false;
    bool keepLog = false;
    bool removeInput = false;
    bool listDevices = false;
    bool devicesGiven = false;
    std::vector<Eui64> devices;
    // 0 as configured; 1, 2, 3: info, debug, trace.
    int verbosity = 0;
};

// What a pass leaves the program to do.
enum class Next { RUN, STOP_OK, STOP_FAILED };

const char* const VERSION = "1.0.18";

// The values of -h, -help, --help and -version, --version.
bool asksForHelp(const Arguments& arguments);
bool asksForVersion(const Arguments& arguments);

// Third pass: -log [file], -kjson, -klog.
void scanLogOptions(const Arguments& arguments, Options& options);

// Fourth pass: every -j, -json, --json loads its settings file (deleted
// afterwards unless -kjson). STOP_OK with `usageError` set when a file
// name is missing; STOP_FAILED when a file does not load.
Next loadSettingsFiles(const Arguments& arguments, Options& options, ToolSettings& settings,
                       std::string& usageError);

// A tool's own option with a value: called with `i` on the option while a
// value follows; answers whether it took the option (moving `i` past what
// it read).
using ToolOption = std::function<bool(const Arguments& arguments, std::size_t& i, ToolSettings& settings)>;

// Fifth pass: the options that change the settings and the device list.
// STOP_FAILED (after the error log) for an invalid -deveui, -mctype or
// -mcgid.
Next scanRunOptions(const Arguments& arguments, Options& options, ToolSettings& settings,
                    const ToolOption& toolOption);

// The devices of the run: the command line's, else the settings', else
// every device of the network server; never the multicast device, each
// once, in the order given.
std::vector<Eui64> runDevices(const Options& options, const ToolSettings& settings);

// -v, -vv, -vvv as the logger's print level.
void applyVerbosity(int verbosity);

// A number as the C library reads it in automatic base (decimal, 0x hex,
// leading 0 octal); what does not read gives 0.
unsigned long readNumber(const std::string& text);

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
