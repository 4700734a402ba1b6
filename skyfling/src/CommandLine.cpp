#include "CommandLine.h"

#include "LoraApp/ToolSettings.h"

namespace Skyfling {

namespace {

using NRV::LoRa::Tool::readNumber;

// The pauses are given in seconds and kept in milliseconds. A pause from
// the settings file wins; the option's value is then left to be read as an
// ordinary argument.
template <typename Has, typename Set>
void readPause(const std::vector<std::string>& arguments, std::size_t& i, ToolSettings& settings, Has has, Set set) {
    if ((settings.*has)()) return;
    (settings.*set)(static_cast<uint32_t>(readNumber(arguments[++i]) * 1000));
}

}  // namespace

Next scanRunOptions(const std::vector<std::string>& arguments, Options& options, ToolSettings& settings) {
    const auto ownOption = [&options](const std::vector<std::string>& words, std::size_t& i, ToolSettings& into) {
        const std::string& word = words[i];
        if (word == "-i") {
            options.inputFile = words[++i].substr(0, 4095);
        } else if (word == "-sleep") {
            readPause(words, i, into, &ToolSettings::hasSleepTime, &ToolSettings::setSleepTime);
        } else if (word == "-psleep") {
            readPause(words, i, into, &ToolSettings::hasPsleepTime, &ToolSettings::setPsleepTime);
        } else if (word == "-ssleep" || word == "-fsleep") {
            readPause(words, i, into, &ToolSettings::hasSsleepTime, &ToolSettings::setSsleepTime);
        } else {
            return false;
        }
        return true;
    };
    return NRV::LoRa::Tool::scanRunOptions(arguments, options, settings, ownOption);
}

}  // namespace Skyfling
