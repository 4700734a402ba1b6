/*
 * Checks how RedundancySettings::fromConfig reads a JSON configuration: each numeric setting
 * either takes a usable value or falls back, and addresses that fail to parse are logged and left
 * unset. Each text goes through a real JSON reader first, so the cases take the same path as a
 * configuration file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "Redundancy/RedundancySettings.h"
#include "RedundancyTestSupport.h"

namespace {

// A text that fails to parse marks the test failed but still returns whatever the reader produced,
// so the case goes on and reports its other mismatches.
Json::Value parsed(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

TEST(RedundancySettingsTest, ValuesAndTheirFallbacks) {
    struct Case {
        const char* json;
        uint16_t port;
        uint64_t defaultMs, failoverMs, answerMs;
    };
    // The intervals are read in seconds and expected in milliseconds (5 becomes 5000), and the
    // answer timeout is read in milliseconds. A port of 70000, a negative number and strings all
    // fall back, port 0 falls back too, zero intervals rise to 1000 and a timeout of 1 rises to
    // 100.
    const std::vector<Case> cases = {
        {R"({})", 1792, 80000, 15000, 2000},
        {R"({"port": 1800, "defaultInterval": 5, "failoverInterval": 2, "answerTimeout": 500})", 1800, 5000, 2000, 500},
        {R"({"port": 70000, "defaultInterval": "5", "failoverInterval": -1, "answerTimeout": "fast"})", 1792, 80000,
         15000, 2000},
        {R"({"port": 0, "defaultInterval": 0, "failoverInterval": 0, "answerTimeout": 1})", 1792, 1000, 1000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const RedundancySettings settings = RedundancySettings::fromConfig(parsed(c.json));
        EXPECT_EQ(c.port, settings.port);
        EXPECT_EQ(c.defaultMs, settings.defaultIntervalMs);
        EXPECT_EQ(c.failoverMs, settings.failoverIntervalMs);
        EXPECT_EQ(c.answerMs, settings.answerTimeoutMs);
    }
}

TEST(RedundancySettingsTest, AddressesThatDoNotParseAreLoggedAndLeftUnset) {
    NRV::Testing::LogCapture log;
    RedundancySettings settings =
        RedundancySettings::fromConfig(parsed(R"({"primaryAddress": "10.0.0.1", "secondaryAddress": "10.0.0.300"})"));
    EXPECT_TRUE(settings.primaryAddressSet);
    EXPECT_EQ(RedundancyTest::address("10.0.0.1"), settings.primaryAddress);
    EXPECT_FALSE(settings.secondaryAddressSet);
    EXPECT_TRUE(log.contains("Invalid secondary sever address/address not supported"));
    EXPECT_FALSE(log.contains("Invalid primary"));

    settings = RedundancySettings::fromConfig(parsed(R"({"primaryAddress": 10, "secondaryAddress": "::1"})"));
    EXPECT_FALSE(settings.primaryAddressSet);
    EXPECT_FALSE(settings.secondaryAddressSet);
    EXPECT_TRUE(log.contains("Invalid primary sever address/address not supported"));
}

}  // namespace
