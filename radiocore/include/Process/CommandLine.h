#pragma once
// The command line of radiocore. Every option overrides one key of the
// configuration (or one start-up value); a word counts as an option when it
// begins with "-" and is looked up with that first "-" removed, so "--eui"
// is the row "-eui" and "-c" the row "c". An option's values are the words
// that follow it.
//
// Two passes: the first, before the configuration file is read, takes only
// -c, -l, --version and --help; the second applies every option to the
// configuration just read, in command-line order (a later one wins).
#include <json/json.h>

#include <ostream>
#include <string>
#include <vector>

struct CommandLineOptions {
    std::string configPath = "./radiocore.conf";
    std::string logFilePath;
    std::string varRunDirectory = "/var/run";
    // Configuration-generation mode: where global_conf.json goes.
    std::string loraPath;
    std::string card1Eui;
    std::string card2Eui;
    // productId and hwVersion of the cards in slots 1 and 2.
    Json::Value card1Info{Json::objectValue};
    Json::Value card2Info{Json::objectValue};
};

enum class FirstPassResult { CONTINUE, FINISHED };

// --version and --help write their text to `out` and end the pass.
FirstPassResult readFirstPass(const std::vector<std::string>& words, CommandLineOptions& options, std::ostream& out);

// Applies every option to `root` and `options`. Each unknown option (or one
// whose values are missing) gives "Unrecognized parameter -" and the word
// less its first "-" on `errors`; false when there was any.
bool applyOptions(const std::vector<std::string>& words, CommandLineOptions& options, Json::Value& root,
                  std::ostream& errors);

// The banner and the usage text, as --help prints them.
std::string usageText();
