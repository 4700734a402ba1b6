/*
 * Reads the tool's arguments in separate passes; each pass walks the whole list and skips words it
 * does not own. The passes check for help and version, read the log options, load the settings
 * files named by -j, and read the run options that fill Options and ToolSettings. Settings files
 * are deleted after loading unless -kjson was seen, so scanLogOptions must run before
 * loadSettingsFiles. runDevices then chooses the target devices, and applyVerbosity maps the -v
 * flags to logger levels.
 */
#include "LoraApp/Tool/ToolCommandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

namespace NRV {
namespace LoRa {
namespace Tool {

namespace {

// Group ids run from 0 to 3.
constexpr unsigned MAX_GROUP_ID = 3;

bool isOneOf(const std::string& word, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (word == name) return true;
    }
    return false;
}

bool beginsWithDash(const std::string& word) { return !word.empty() && word[0] == '-'; }

// The path buffers of the board's tools hold 4095 characters.
std::string cutPath(const std::string& text) { return text.substr(0, 4095); }

// Base 0 accepts "3", "0x3" and "03". Empty text, trailing characters, overflow and values above 3
// are refused; "-1" wraps to a huge value that the limit then rejects.
bool readGroupId(const std::string& text, unsigned& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || number > MAX_GROUP_ID) return false;
    value = static_cast<unsigned>(number);
    return true;
}

}  // namespace

// Invalid text gives 0 with no error, and base 0 allows hex values written as 0x followed by
// digits.
unsigned long readNumber(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 0); }

bool asksForHelp(const Arguments& arguments) {
    for (const std::string& word : arguments) {
        if (isOneOf(word, {"-h", "-help", "--help"})) return true;
    }
    return false;
}

bool asksForVersion(const Arguments& arguments) {
    for (const std::string& word : arguments) {
        if (isOneOf(word, {"-version", "--version"})) return true;
    }
    return false;
}

void scanLogOptions(const Arguments& arguments, Options& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "-log") {
            // The file name is taken only when the next word does not begin with a dash; otherwise
            // -log is ignored.
            if (i + 1 < arguments.size() && !beginsWithDash(arguments[i + 1])) options.logFile = arguments[++i];
        } else if (word == "-kjson") {
            options.keepSettingsFile = true;
        } else if (word == "-klog") {
            options.keepLog = true;
        }
    }
}

Next loadSettingsFiles(const Arguments& arguments, Options& options, ToolSettings& settings,
                       std::string& usageError) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!isOneOf(arguments[i], {"-j", "-json", "--json"})) continue;
        // A missing file name is a usage error, and it stops with STOP_OK rather than a failure.
        if (i + 1 >= arguments.size() || beginsWithDash(arguments[i + 1])) {
            usageError = "missing JSON file";
            return Next::STOP_OK;
        }
        const std::string path = NRV::Paths::map(arguments[++i]);
        NRV_LOG_INFO("Loading settings from %s", arguments[i].c_str());
        // Several -j files are loaded one after another, in the order given.
        if (!settings.loadFromFile(path)) return Next::STOP_FAILED;
        // The mapped path is deleted, and only after a successful load.
        if (!options.keepSettingsFile) std::remove(path.c_str());
    }
    // -klog stands although the file, loaded after it, may say otherwise.
    if (options.keepLog) settings.setKeepLog(true);
    return Next::RUN;
}

Next scanRunOptions(const Arguments& arguments, Options& options, ToolSettings& settings,
                    const ToolOption& toolOption) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // An option that needs a value is passed over when it is the last word.
        const bool hasValue = i + 1 < arguments.size();
        if (word == "-deveuis") {
            options.devicesGiven = true;
            options.devices.clear();
            // Collects the following words until one begins with a dash. A repeated -deveuis
            // starts the list again, and invalid EUIs are logged and left out without stopping.
            while (i + 1 < arguments.size() && !beginsWithDash(arguments[i + 1])) {
                const std::string& text = arguments[++i];
                Eui64 eui;
                if (eui.parse(text)) {
                    options.devices.push_back(eui);
                } else {
                    NRV_LOG_ERROR(
                        "Error: -deveuis <option>: '%s' is an invalid deveui string: use format: "
                        "##-##-##-##-##-##-##-## (# = valid hex digit)\n",
                        NRV::Text::forLog(text).c_str());
                }
            }
        } else if (word == "-listdeveuis") {
            options.listDevices = true;
        } else if (word == "-rminput") {
            options.removeInput = true;
        } else if (word == "-v") {
            options.verbosity = 1;
        } else if (word == "-vv") {
            options.verbosity = 2;
        } else if (word == "-vvv") {
            options.verbosity = 3;
        } else if (!hasValue) {
            continue;
        } else if (toolOption && toolOption(arguments, i, settings)) {
            continue;
        } else if (word == "-d") {
            options.workingDirectory = cutPath(arguments[++i]);
        } else if (word == "-resultfile") {
            options.resultFile = cutPath(arguments[++i]);
        } else if (isOneOf(word, {"-progfile", "-progressfile"})) {
            options.progressFile = cutPath(arguments[++i]);
        } else if (word == "-waittime") {
            // Goes through readNumber, so bad text sets a wait of 0.
            settings.setSetupWaitTime(static_cast<uint32_t>(readNumber(arguments[++i])));
        } else if (word == "-deveui") {
            const std::string& text = arguments[++i];
            Eui64 eui;
            if (!eui.parse(text)) {
                NRV_LOG_ERROR("Specified Device EUI '%s' is invalid. Use 16-hex digits (non-hex digits ignored)\n",
                              NRV::Text::forLog(text).c_str());
                return Next::STOP_FAILED;
            }
            settings.setMulticastDeveui(eui);
        } else if (word == "-mcaddr") {
            settings.setMulticastAddress(static_cast<uint32_t>(readNumber(arguments[++i])));
        } else if (word == "-netid") {
            settings.setNetworkID(static_cast<uint32_t>(readNumber(arguments[++i])));
        } else if (word == "-mctype") {
            const std::string& text = arguments[++i];
            // Only the first letter is checked, ignoring case, so "class" is taken as C; empty
            // text is rejected, and the error shows the character code.
            const unsigned char first = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
            const char letter = static_cast<char>(std::toupper(first));
            if (letter != 'B' && letter != 'C') {
                NRV_LOG_ERROR("Error: -mctype <option>: '%u' is an invalid session type.  Valid parameters are B or "
                              "C\n",
                              static_cast<unsigned>(first));
                return Next::STOP_FAILED;
            }
            settings.setMulticastSessionType(letter);
        } else if (word == "-mcgid") {
            const std::string& text = arguments[++i];
            unsigned groupId = 0;
            if (!readGroupId(text, groupId)) {
                NRV_LOG_ERROR(
                    "Multicast Session Group ID: '-mcgid %s' is invalid. The -mcgid argument must be a "
                    "value from 0 to %u\n",
                    NRV::Text::forLog(text).c_str(), MAX_GROUP_ID);
                return Next::STOP_FAILED;
            }
            settings.setMulticastGroupID(static_cast<uint8_t>(groupId));
        } else if (word == "-seed") {
            // Skips the seed's value so that it is not read as an option here.
            ++i;
        }
    }
    return Next::RUN;
}

std::vector<Eui64> runDevices(const Options& options, const ToolSettings& settings) {
    std::vector<Eui64> candidates;
    // The order of precedence is -deveuis, then the settings' list, then the network server; a
    // failed query is logged and leaves the list empty.
    if (options.devicesGiven) {
        candidates = options.devices;
    } else if (settings.hasEndDeviceDeveuis()) {
        candidates = settings.getEndDeviceDeveuis();
    } else {
        try {
            NetworkServerQuery::listDeviceEuis(candidates);
        } catch (const std::exception& error) {
            NRV_LOG_ERROR("Error: '%s'\n", error.what());
        }
    }
    std::vector<Eui64> devices;
    for (const Eui64& eui : candidates) {
        // Drops the multicast EUI and any later repeats, keeping the devices in order of first
        // appearance.
        if (eui == settings.getMulticastDeveui()) continue;
        bool repeated = false;
        for (const Eui64& kept : devices) repeated = repeated || kept == eui;
        if (!repeated) devices.push_back(eui);
    }
    return devices;
}

void applyVerbosity(int verbosity) {
    static const int levels[] = {0, NRV::Logger::INFO_LEVEL, NRV::Logger::DEBUG_LEVEL, NRV::Logger::TRACE_LEVEL};
    // Index 0 is unused; a verbosity of 0 or above 3 leaves the logger level unchanged.
    if (verbosity > 0 && verbosity <= 3) NRV::Logger::setPrintLevel(levels[verbosity]);
}

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
