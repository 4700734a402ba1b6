/*
 * Table-driven test of parseOptions. Each case builds an argv with the program name first and
 * parses it, then checks the outcome and the exact text written to the stream. For RUN outcomes
 * only, it also checks the daemon, stderr and print level options.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Options.h"

namespace {

// The exact help text written for an unknown option, for -?, and for -p with no value following
// it.
const char* const USAGE =
    "Usage: tocsind [param]\n"
    "Params:\n"
    "    -d               : run as daemon (default: disabled)\n"
    "    -e               : use stderr for log (default: disabled)\n"
    "    -p               : sets the printlvl [0-100] (default: 20)\n"
    "    -?               : this help\n";
// Written for a print level above 100, below 0, or not a number.
const char* const RANGE = "print level out of range [0-100]\n";

// The cases show that -p takes its value either as the next argument or attached ("-p0"), that a
// trailing non-option argument is ignored, and that both 0 and 100 are in range.
TEST(TocsindOptions, CommandLines) {
    const struct {
        std::vector<std::string> arguments;
        OptionsOutcome outcome;
        std::string output;
        bool daemon;
        bool useStderr;
        int printLevel;
    } cases[] = {
        {{}, OptionsOutcome::RUN, "", false, false, 20},
        {{"-e", "-p", "100", "extra"}, OptionsOutcome::RUN, "", false, true, 100},
        {{"-d", "-p0"}, OptionsOutcome::RUN, "", true, false, 0},
        {{"-p", "101"}, OptionsOutcome::LEVEL_RANGE, RANGE, false, false, 20},
        {{"-p", "-1"}, OptionsOutcome::LEVEL_RANGE, RANGE, false, false, 20},
        {{"-p", "abc"}, OptionsOutcome::LEVEL_RANGE, RANGE, false, false, 20},
        {{"-x"}, OptionsOutcome::USAGE, USAGE, false, false, 20},
        {{"-?"}, OptionsOutcome::USAGE, USAGE, false, false, 20},
        {{"-p"}, OptionsOutcome::USAGE, USAGE, false, false, 20},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage{"tocsind"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        // argv points into the strings of storage, so storage must not grow or be destroyed while
        // parseOptions runs. The final null matches the argv a real main receives.
        std::vector<char*> argv;
        for (std::string& argument : storage)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        Options options;
        std::ostringstream out;
        const std::string label = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parseOptions(options, static_cast<int>(storage.size()), argv.data(), out), c.outcome) << label;
        EXPECT_EQ(out.str(), c.output) << label;
        if (c.outcome == OptionsOutcome::RUN) {
            EXPECT_EQ(options.daemon, c.daemon) << label;
            EXPECT_EQ(options.useStderr, c.useStderr) << label;
            EXPECT_EQ(options.printLevel, c.printLevel) << label;
        }
    }
}

}  // namespace
