// kelpcore's command line: one leading "-" is taken off each option word,
// unknown words are skipped, and the version and usage texts.
#include <gtest/gtest.h>

#include "KelpCommandLine.h"

namespace {

using Action = KelpCommandLine::Action;

// Each case gives the words, then the action and the three paths they should yield; a path the
// words leave unset keeps its default ("./kelpcore.conf", no log file, "/var/run").
TEST(KelpCommandLine, OptionTable) {
    const struct {
        std::vector<std::string> words;
        Action action;
        std::string config;
        std::string log;
        std::string varRun;
    } cases[] = {
        {{}, Action::RUN, "./kelpcore.conf", "", "/var/run"},
        {{"-c", "/etc/k.conf", "-l", "/tmp/k.log", "--var-run", "/run"}, Action::RUN, "/etc/k.conf", "/tmp/k.log",
         "/run"},
        {{"--c", "/etc/k.conf"}, Action::RUN, "./kelpcore.conf", "", "/var/run"},
        {{"c", "/etc/k.conf"}, Action::RUN, "./kelpcore.conf", "", "/var/run"},
        {{"-var-run", "/run", "-x", "--eui", "0011"}, Action::RUN, "./kelpcore.conf", "", "/var/run"},
        {{"-c", "a.conf", "-c", "b.conf"}, Action::RUN, "b.conf", "", "/var/run"},
        {{"--version"}, Action::PRINT_VERSION, "./kelpcore.conf", "", "/var/run"},
        {{"-version"}, Action::RUN, "./kelpcore.conf", "", "/var/run"},
        {{"-help"}, Action::PRINT_USAGE, "./kelpcore.conf", "", "/var/run"},
        {{"-c", "k.conf", "--help"}, Action::PRINT_USAGE, "k.conf", "", "/var/run"},
        {{"--version", "-c"}, Action::PRINT_VERSION, "./kelpcore.conf", "", "/var/run"},
        {{"-l", "k.log", "-c"}, Action::MISSING_VALUE, "./kelpcore.conf", "k.log", "/var/run"},
    };
    // The table fixes these rules: "--var-run" is known but "-var-run", "--c" and a bare "c" are
    // skipped together with their values, a repeated option keeps its last value, "--version"
    // prints the version while "-version" just runs, and a trailing "-c" gives MISSING_VALUE yet
    // keeps the log path read before it, unless "--version" came first.
    for (const auto& test : cases) {
        std::string typed;
        // The words joined with blanks label a failing case in the test output.
        for (const std::string& word : test.words) typed += word + " ";
        const KelpCommandLine line = readKelpCommandLine(test.words);
        EXPECT_EQ(test.action, line.action) << typed;
        EXPECT_EQ(test.config, line.configPath) << typed;
        EXPECT_EQ(test.log, line.logFilePath) << typed;
        EXPECT_EQ(test.varRun, line.varRunDirectory) << typed;
    }
    // The option that lacked its value is reported as typed, dash included.
    EXPECT_EQ("-c", readKelpCommandLine({"-c"}).optionWithoutValue);
}

TEST(KelpCommandLine, VersionAndUsageTexts) {
    // The version text ends in "\r\n", unlike the usage text.
    EXPECT_EQ("NRV LoRa KELP Server - Version 2.6.38\r\n", kelpVersionText());
    const std::string usage = kelpUsageText();
    // The usage text must open with its banner and usage line, with nothing before them.
    EXPECT_EQ(0u, usage.find("Norvane Lora KELP Server v2.6.38\n\nUsage: radiocore [-l log-file]\n")) << usage;
    EXPECT_EQ(std::string::npos, usage.find("Network Server v")) << "the network server's banner is left out";
    // The usage text ends in a blank line.
    EXPECT_EQ("\n\n", usage.substr(usage.size() - 2));
}

}  // namespace
