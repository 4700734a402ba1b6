// The command line of sensorweave: what each option sets, which words fail
// the parse and what they print.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ServiceOptions.h"

namespace {

using Outcome = ServiceOptions::Outcome;

struct OptionsCase {
    std::vector<std::string> words;  // after the program name
    Outcome outcome;
    std::string standardOutput = "";
    std::string standardError = "";  // a part of it; "" checks nothing
};

// Builds a null-terminated argv whose first word is the program name, so {"--help"} gives argc 2;
// the pointers point into storage, which must outlive the call, and are writable because the
// parser takes char*.
ServiceOptions read(const std::vector<std::string>& words) {
    std::vector<std::string> storage{"sensorweave"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return readServiceOptions(static_cast<int>(storage.size()), argv.data());
}

// Each row is parsed on its own and checked for its outcome, the exact standard output and a piece
// of standard error.
TEST(ServiceOptionsTest, OutcomesAndTheirTexts) {
    const std::vector<OptionsCase> cases = {
        {{}, Outcome::Usage},
        {{"--help"}, Outcome::Usage},
        {{"-h", "--dryrun"}, Outcome::Usage},
        {{"--printlvl", "100"}, Outcome::Run},
        {{"--printlvl", "101"}, Outcome::Fail, "print level out of range [0-100]"},
        {{"--printlvl", "-1"}, Outcome::Fail, "print level out of range [0-100]"},
        {{"--printlvl", "ten"}, Outcome::Fail, "print level out of range [0-100]"},
        {{"--printlvl"}, Outcome::Fail, "", "printlvl"},
        {{"--dryrun"}, Outcome::Fail, "", "ABORTING!!\n"},
        {{"--redis-key-ttl", "10"}, Outcome::Fail, "", "redis-key-ttl"},
        {{"-x"}, Outcome::Fail},
        {{"--stdout", "extra"}, Outcome::Fail, "", "non-option ARGV-elements: \nextra \n"},
        {{"--stdout", "one", "two"}, Outcome::Fail, "", "non-option ARGV-elements: \none two \n"},
        {{"--stdout", "--redis-number", "abc", "--redis-ttl", "10"}, Outcome::Run},
    };
    // SCOPED_TRACE labels any failure with the row's words joined by spaces, such as "--printlvl
    // 101 ".
    for (const OptionsCase& row : cases) {
        std::string line;
        for (const std::string& word : row.words) line += word + " ";
        SCOPED_TRACE(line);
        // Both streams are captured before the parse, so only what readServiceOptions prints is
        // compared.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ServiceOptions options = read(row.words);
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(row.outcome, options.outcome);
        EXPECT_EQ(row.standardOutput, output);
        // find("") returns 0, so a row with an empty standardError passes this check whatever was
        // printed.
        EXPECT_NE(std::string::npos, errors.find(row.standardError)) << errors;
    }
}

// A parse of "--stdout" alone shows the defaults: fixed values for the socket, database number and
// ttl, and empty optionals for the rest.
TEST(ServiceOptionsTest, ValuesReplaceTheDefaultsAndEarlierValues) {
    ServiceOptions options = read({"--stdout"});
    EXPECT_EQ("/var/run/redis/redis-server.sock", options.redisSocket);
    EXPECT_EQ(2, options.redisNumber);
    EXPECT_EQ(129600u, options.redisTtl);
    EXPECT_FALSE(options.sensorMapFile);
    EXPECT_FALSE(options.definitionsDefaultDir);
    EXPECT_FALSE(options.definitionsCustomDir);
    EXPECT_FALSE(options.printLevel);
    EXPECT_TRUE(options.standardOutput);

    // Each read starts from the defaults again, so standardOutput is false here; the repeated
    // --sensor-map keeps the later "/b.json".
    options = read({"--sensor-map", "/a.json", "--sensor-map", "/b.json", "--definitions-default-dir", "/d",
                    "--definitions-custom-dir", "/c", "--redis-socket", "/s.sock", "--redis-number", "5",
                    "--redis-ttl", "10", "--printlvl", "0", "--device-config", "/dev.json"});
    EXPECT_EQ(Outcome::Run, options.outcome);
    EXPECT_EQ("/b.json", options.sensorMapFile.value_or(""));
    EXPECT_EQ("/d", options.definitionsDefaultDir.value_or(""));
    EXPECT_EQ("/c", options.definitionsCustomDir.value_or(""));
    EXPECT_EQ("/s.sock", options.redisSocket);
    EXPECT_EQ(5, options.redisNumber);
    EXPECT_EQ(10u, options.redisTtl);
    EXPECT_EQ(0, options.printLevel.value_or(-1));
    EXPECT_EQ("/dev.json", options.deviceConfigPath);
    EXPECT_FALSE(options.standardOutput);

    // Numbers that do not parse (or do not fit) leave the value as it was.
    options = read({"--redis-number", "7", "--redis-number", "abc", "--redis-number", "256", "--redis-ttl", "-5",
                    "--redis-ttl", "4294967296"});
    // Bad numbers do not fail the parse.
    EXPECT_EQ(Outcome::Run, options.outcome);
    // "abc" and "256" are both skipped, leaving the earlier 7.
    EXPECT_EQ(7, options.redisNumber);
    // Both --redis-ttl words are rejected, so the ttl stays at its default of 129600.
    EXPECT_EQ(129600u, options.redisTtl);
}

}  // namespace
