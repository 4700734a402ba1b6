/*
 * Adds flockcast's two options of its own to the tools' shared run-option pass. The shared
 * scanRunOptions is handed readOwnOption, which claims -sleep and -mcmaxtime and moves the index
 * onto their values. -mcmaxtime stores the given length, asks the multicast session timing what
 * that length snaps to for class B or C, and logs a note when the two differ.
 */
#include "CommandLine.h"

#include "LoraApp/Mcm/McmSessionTiming.h"
#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"

namespace Flockcast {

namespace {

// Returns true when the word at i is one of its own options, leaving i on that option's value.
// False leaves the word to the shared pass.
bool readOwnOption(const std::vector<std::string>& arguments, std::size_t& i, ToolSettings& settings) {
    const std::string& word = arguments[i];
    if (word == "-sleep") {
        // The settings file's pause wins; its value is then left to be
        // read as an ordinary argument.
        if (!settings.hasSleepTime()) settings.setSleepTime(static_cast<uint32_t>(readNumber(arguments[++i])));
        return true;
    }
    if (word != "-mcmaxtime") return false;
    const uint32_t value = static_cast<uint32_t>(readNumber(arguments[++i]));
    settings.setMaxSessionSeconds(value);
    const char sessionClass =
        settings.hasMulticastSessionType() && settings.getMulticastSessionType() == 'B' ? 'B' : 'C';
    // The session class is read from the settings as they stand at this point, so only a -mctype B
    // scanned before -mcmaxtime counts, and anything else counts as C. For example, 100 comes back
    // as 128 and the note is logged, while 32768 comes back unchanged.
    const uint32_t snapped = NRV::LoRa::MCM::computeSessionTimeout(settings, 0, sessionClass);
    if (snapped != value) {
        NRV_LOG_WARNING("Note: -mcmaxtime option argument '%u' was adjusted to %u seconds for class %c "
                        "multicast session..\n",
                        value, snapped, sessionClass);
    }
    return true;
}

}  // namespace

Next scanRunOptions(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings) {
    return NRV::LoRa::Tool::scanRunOptions(arguments, options, settings, readOwnOption);
}

}  // namespace Flockcast
