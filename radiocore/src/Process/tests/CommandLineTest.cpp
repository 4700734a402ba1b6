/*
 * Tests the two command-line passes. readFirstPass takes the configuration and log file paths, or
 * finishes on version or help. applyOptions writes option values into the JSON root and the
 * start-up options and reports unknown words. apply runs the second pass on a space-split line
 * against a copy of a given root and collects the error text. The last test pins parts of the
 * usage text's layout.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Process/CommandLine.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

std::vector<std::string> wordsOf(const std::string& line) { return NRV::Text::split(line, ' '); }

// Holds the result of one second pass: whether every word was recognised, the edited root, the
// start-up options and the error text.
struct Applied {
    bool recognised;
    Json::Value root;
    CommandLineOptions options;
    std::string errors;
};

Applied apply(const std::string& line, Json::Value root = Json::Value(Json::objectValue)) {
    // The root is copied into the result, so the caller's value is left as it was.
    Applied applied{false, root, CommandLineOptions(), std::string()};
    std::ostringstream errors;
    applied.recognised = applyOptions(wordsOf(line), applied.options, applied.root, errors);
    applied.errors = errors.str();
    return applied;
}

TEST(CommandLineTest, VersionOrHelpAnywhereEndTheFirstPass) {
    // --version, --help or -help may sit anywhere on the line, and each must finish the pass with
    // some text written. The path after -c need not exist.
    for (const std::string line : {"-c /missing.conf --version", "--debug --help", "-help"}) {
        CommandLineOptions options;
        std::ostringstream out;
        EXPECT_EQ(FirstPassResult::FINISHED, readFirstPass(wordsOf(line), options, out)) << line;
        EXPECT_FALSE(out.str().empty()) << line;
    }
    CommandLineOptions options;
    std::ostringstream out;
    readFirstPass(wordsOf("--version"), options, out);
    // The version text ends with a carriage return and newline, not just a newline.
    EXPECT_EQ("NRV Network Server - Version 2.6.38\r\n", out.str());
}

TEST(CommandLineTest, FirstPassTakesConfigurationPathAndLogFile) {
    CommandLineOptions options;
    std::ostringstream out;
    // Words the first pass does not handle, such as --eui with its value and --bogus, produce no
    // output and the pass continues.
    EXPECT_EQ(FirstPassResult::CONTINUE,
              readFirstPass(wordsOf("--eui 0011 -c /etc/r.conf -l /var/log/r.log --bogus"), options, out));
    EXPECT_EQ("/etc/r.conf", options.configPath);
    EXPECT_EQ("/var/log/r.log", options.logFilePath);
    EXPECT_TRUE(out.str().empty());
}

// Each row gives a line, the section and key it must set, and the expected value. A repeated
// option keeps its last value, --freq stores its text as a string, --join-byte-order is
// upper-cased, a non-numeric port gives 0, and -p reads the leading digit of 5x.
TEST(CommandLineTest, OptionsOverrideTheirKeys) {
    const struct {
        const char* line;
        const char* section;
        const char* key;
        Json::Value expected;
    } cases[] = {
        {"--freq 915", "lora", "frequencyBand", "915"},
        {"--subband 2 --subband 3", "lora", "frequencySubBand", 3},
        {"--min-dr 1", "lora", "minDatarate", 1},
        {"--max-dr 4", "lora", "maxDatarate", 4},
        {"--max-gateways 3", "lora", "maxGateways", 3},
        {"--private-nrv", "network", "public", 0},
        {"--private-lorawan --public-lorawan", "network", "public", 1},
        {"--join-byte-order msb", "lora", "joinByteOrder", "MSB"},
        {"--up-port 1890", "udp", "upstreamPort", 1890},
        {"--upstream-receive-buffer 1048576", "udp", "upstreamReceiveBuffer", 1048576},
        {"--app-port-down x12", "udp", "appPortDown", 0},
        {"--console-port 7001", "udp", "consolePort", 7001},
        {"--allow-public-udp", "udp", "allowPublic", true},
        {"--console", "log", "console", true},
        {"--console --noconsole", "log", "console", false},
        {"--debug", "log", "level", NRV::Logger::DEBUG_LEVEL},
        {"-p 5x", "log", "level", 5},
        {"--disable-gps", "test", "disableGPS", true},
        {"--eui 00:11:22:33:44:55:66:77", "network", "eui", "00:11:22:33:44:55:66:77"},
    };
    for (const auto& c : cases) {
        const Applied applied = apply(c.line);
        EXPECT_TRUE(applied.recognised) << c.line;
        // Indexing a missing section or key yields null, so a case that sets nothing fails on the
        // comparison rather than crashing.
        EXPECT_EQ(c.expected, applied.root[c.section][c.key]) << c.line;
    }
}

// Without a colon, only the host is written and no port member is added.
TEST(CommandLineTest, MqttOptionTakesHostAndPort) {
    const Applied withPort = apply("--mqtt broker.local:1884");
    EXPECT_EQ("broker.local", withPort.root["mqtt"]["host"].asString());
    EXPECT_EQ(1884, withPort.root["mqtt"]["port"].asInt());

    const Applied hostOnly = apply("--mqtt broker.local");
    EXPECT_EQ("broker.local", hostOnly.root["mqtt"]["host"].asString());
    EXPECT_FALSE(hostOnly.root["mqtt"].isMember("port"));
}

// --lora-eui fills both the start-up option and lora.eui_1, --lora-hw-1 lands in the card's info
// under hwVersion, and --range writes the second value as the address range's end.
TEST(CommandLineTest, CardOptionsFillStartUpValues) {
    const Applied applied = apply("--lora-eui 00-80-00-00-a0-00-12-34 --lora-hw-1 PXBD-LORA-2.1 --lora-path /tmp/lora "
                                  "--range 01000000 01ffffff --var-run /tmp/run");
    EXPECT_TRUE(applied.recognised);
    EXPECT_EQ("00-80-00-00-a0-00-12-34", applied.options.card1Eui);
    EXPECT_EQ("00-80-00-00-a0-00-12-34", applied.root["lora"]["eui_1"].asString());
    EXPECT_EQ("PXBD-LORA-2.1", applied.options.card1Info["hwVersion"].asString());
    EXPECT_EQ("/tmp/lora", applied.options.loraPath);
    EXPECT_EQ("01ffffff", applied.root["addressRange"]["end"].asString());
    EXPECT_EQ("/tmp/run", applied.options.varRunDirectory);
}

TEST(CommandLineTest, UnknownWordsAreReportedOneLineEach) {
    const Applied applied = apply("--bogus --freq 868 -x --eui");
    EXPECT_FALSE(applied.recognised);
    // Reported less one leading dash after the fixed text's own dash; a
    // value option without its value counts as unknown.
    EXPECT_EQ("Unrecognized parameter --bogus\nUnrecognized parameter -x\nUnrecognized parameter --eui\n",
              applied.errors);
    // A known option still takes effect when other words on the line are unknown.
    EXPECT_EQ("868", applied.root["lora"]["frequencyBand"].asString());
}

// -p with a value that does not start with a digit still counts as recognised: it writes one error
// line and leaves the configured level 30 in place.
TEST(CommandLineTest, PrintLevelMustBeginWithADigit) {
    Json::Value root(Json::objectValue);
    root["log"]["level"] = 30;
    const Applied invalid = apply("-p high", root);
    EXPECT_TRUE(invalid.recognised);
    EXPECT_EQ("Invalid setting for print level 'high'\n", invalid.errors);
    EXPECT_EQ(30, invalid.root["log"]["level"].asInt());

    // With two dashes, p is not an option at all.
    EXPECT_FALSE(apply("--p 5").recognised);
}

// The usage must begin with the heading and the first usage lines, list --lora-eui and
// --lora-eui-1 next to each other, and end the normal options with --trace before the testing
// section.
TEST(CommandLineTest, UsageListsHelpLinesInTableOrder) {
    const std::string usage = usageText();
    EXPECT_EQ(0u, usage.find("Norvane Lora Network Server v2.6.38\n\nUsage: radiocore [-l log-file]\n"
                             "                 [-c config_file]\n"));
    EXPECT_NE(std::string::npos, usage.find("\n       radiocore --version\n       radiocore --help\n\n -c : "));
    EXPECT_NE(std::string::npos, usage.find(" --lora-eui : id of lora accessory card in slot 1\n"
                                            " --lora-eui-1 : id of lora accessory card in slot 1\n"));
    // --min-dr is accepted by applyOptions but has no help line.
    EXPECT_EQ(std::string::npos, usage.find(" --min-dr :"));
    EXPECT_NE(std::string::npos, usage.find(" --trace : set log level to 60\n\n** Options for testing purposes **\n"
                                            " --disable-join-rx1 : "));
}

}  // namespace
