/*
 * Reads the kelpcore command line into a KelpCommandLine, returning as soon as version, help or a
 * missing value decides the action. It also builds the version text and the usage text shown for
 * those actions.
 */
#include "KelpCommandLine.h"

#include "Process/CommandLine.h"
#include "Process/ProcessIdentity.h"

KelpCommandLine readKelpCommandLine(const std::vector<std::string>& words) {
    KelpCommandLine line;
    for (std::size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        // Words that do not begin with "-", including an empty word, are skipped.
        if (word.empty() || word[0] != '-') continue;
        const std::string option = word.substr(1);
        // After the first "-" is stripped, "-version" means the user typed "--version".
        if (option == "-version") {
            line.action = KelpCommandLine::Action::PRINT_VERSION;
            return line;
        }
        if (option == "help" || option == "-help") {
            line.action = KelpCommandLine::Action::PRINT_USAGE;
            return line;
        }
        std::string* target = option == "c"         ? &line.configPath
                              : option == "l"       ? &line.logFilePath
                              : option == "-var-run" ? &line.varRunDirectory
                                                    : nullptr;
        if (target == nullptr) continue;
        // An option given as the last word has no value; the word is kept as typed, for example
        // "-c".
        if (index + 1 >= words.size()) {
            line.action = KelpCommandLine::Action::MISSING_VALUE;
            line.optionWithoutValue = word;
            return line;
        }
        *target = words[++index];
    }
    return line;
}

// The text ends with "\r\n", not just "\n".
std::string kelpVersionText() { return std::string("NRV LoRa KELP Server - Version ") + RADIOCORE_VERSION + "\r\n"; }

std::string kelpUsageText() {
    // The network server's text without its own banner line.
    std::string usage = usageText();
    const std::size_t start = usage.find("Usage:");
    // When "Usage:" is not found, the whole network-server text is kept.
    if (start != std::string::npos) usage.erase(0, start);
    return std::string("Norvane Lora KELP Server v") + RADIOCORE_VERSION + "\n\n" + usage + "\n";
}
