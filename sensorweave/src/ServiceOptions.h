#pragma once
// The command line of sensorweave: long options only, read with
// getopt_long. Reading has no effect beyond the texts of a failed parse;
// DecoderService applies the result.
#include <cstdint>
#include <optional>
#include <string>

struct ServiceOptions {
    enum class Outcome {
        Run,    // options read: the service may start
        Usage,  // no argument at all, or --help: the usage text and exit status 0
        Fail,   // the reason is already printed: exit status 255
    };
    Outcome outcome = Outcome::Run;

    std::string deviceConfigPath;
    // Set only when given: the library's configuration keeps its own value
    // otherwise.
    std::optional<std::string> sensorMapFile;
    std::optional<std::string> definitionsDefaultDir;
    std::optional<std::string> definitionsCustomDir;
    // The key-value database settings start from the library's constants.
    std::string redisSocket;
    uint8_t redisNumber;
    uint32_t redisTtl;
    bool standardOutput = false;
    std::optional<int> printLevel;

    ServiceOptions();
};

// Reads the whole command line (argv[0] is the program name). Prints the
// texts of a failed parse as it meets them: getopt_long's own, "print level
// out of range [0-100]" on standard output, "ABORTING!!" for an option
// without a handling of its own (--dryrun) and the non-option words on
// standard error. Each value replaces an earlier one; a database number or
// time-to-live that does not parse is ignored.
ServiceOptions readServiceOptions(int argc, char* argv[]);

// The usage text; the program name as typed.
std::string serviceUsageText(const std::string& programName);
