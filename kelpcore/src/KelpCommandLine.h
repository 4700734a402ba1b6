#pragma once
// The command line of kelpcore. A word that begins with "-" loses that one
// "-" and the rest is looked up among the option texts ("-version", "c",
// "l", "-var-run", "help", "-help"), so "--version" and "-c" are options
// while "--c" and a bare "c" are not. Unknown options and other words are
// skipped. An option with a value takes the word after it.
#include <string>
#include <vector>

struct KelpCommandLine {
    enum class Action { RUN, PRINT_VERSION, PRINT_USAGE, MISSING_VALUE };

    Action action = Action::RUN;
    std::string configPath = "./kelpcore.conf";
    // Empty when -l was not given; start-up then logs to the default file.
    std::string logFilePath;
    std::string varRunDirectory = "/var/run";
    // For MISSING_VALUE: the option as typed.
    std::string optionWithoutValue;
};

// Reads the words after the program name. --version and --help end the
// reading where they stand.
KelpCommandLine readKelpCommandLine(const std::vector<std::string>& words);

// "NRV LoRa KELP Server - Version 2.6.38\r\n".
std::string kelpVersionText();
// The banner line, the network server's usage text and a blank line.
std::string kelpUsageText();
