// The rules the worker threads apply, apart from their loops.
#include <gtest/gtest.h>

#include "Process/ForwarderMonitor.h"
#include "Process/LeapSeconds.h"
#include "Process/PeriodicSettings.h"

namespace {

Json::Value parseRulesJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// Intervals are given in seconds and converted to milliseconds, with 600000 and 3600000 as the
// defaults. A numeric string such as "900" is accepted. Values of 150 or "300", negative values,
// non-numeric text and a trim interval of 0 all fall back to the default, while 60, 900 and 1500
// are kept.
TEST(BackupScheduleTest, PeriodsFromTheSettings) {
    const struct {
        const char* settings;
        uint64_t trimPeriodMs;
        uint64_t backupPeriodMs;
    } cases[] = {
        {"{}", 600000, 3600000},
        {R"({"trimInterval": 600, "backupInterval": 1500})", 600000, 1500000},
        {R"({"backupInterval": 150})", 600000, 3600000},
        {R"({"backupInterval": "900"})", 600000, 900000},
        {R"({"backupInterval": "300"})", 600000, 3600000},
        {R"({"backupInterval": "often"})", 600000, 3600000},
        {R"({"backupInterval": -1200})", 600000, 3600000},
        {R"({"trimInterval": 0})", 600000, 3600000},
        {R"({"trimInterval": 60})", 60000, 3600000},
    };
    for (const auto& c : cases) {
        const BackupSchedule schedule = readBackupSchedule(parseRulesJson(c.settings));
        EXPECT_EQ(c.trimPeriodMs, schedule.trimPeriodMs) << c.settings;
        EXPECT_EQ(c.backupPeriodMs, schedule.backupPeriodMs) << c.settings;
    }
    // trimRows is honoured only as a number; the string "40" falls back to 100 rows.
    EXPECT_EQ(40u, readBackupSchedule(parseRulesJson(R"({"trimRows": 40})")).rowsToKeep);
    EXPECT_EQ(100u, readBackupSchedule(parseRulesJson(R"({"trimRows": "40"})")).rowsToKeep);
}

TEST(AppDataDatagramTest, TopicAndPayload) {
    std::string topic;
    std::string payload;
    // The 20-byte datagram is refused although it contains a space.
    EXPECT_FALSE(splitAppDataDatagram("lora/0011/down {}123", topic, payload));  // 20 bytes
    // At 21 bytes with no space, the whole text becomes the topic and the payload is empty. When a
    // space is present, it splits topic from payload.
    ASSERT_TRUE(splitAppDataDatagram("lora/00-11-22-33/down", topic, payload));   // 21 bytes
    EXPECT_EQ("lora/00-11-22-33/down", topic);
    EXPECT_EQ("", payload);
    ASSERT_TRUE(splitAppDataDatagram("lora/00-11/down {\"data\": \"AQ==\"}", topic, payload));
    EXPECT_EQ("lora/00-11/down", topic);
    EXPECT_EQ("{\"data\": \"AQ==\"}", payload);
}

// Elapsed time is rounded down to whole minutes, with the singular form used at one minute. Only
// 600000 ms, ten minutes, asks for a restart, and the message then says so.
TEST(ForwarderMonitorTest, SilenceIsReportedInWholeMinutesThenRestarted) {
    const struct {
        uint64_t elapsedMs;
        bool restart;
        const char* message;
    } cases[] = {
        {59999, false, ""},
        {60000, false, "Packet forwarder not seen in 1 minute"},
        {119999, false, "Packet forwarder not seen in 1 minute"},
        {120000, false, "Packet forwarder not seen in 2 minutes"},
        {599999, false, "Packet forwarder not seen in 9 minutes"},
        {600000, true, "Packet forwarder not seen in 10 minutes, restarting all lora_pkt_fwd processes"},
    };
    for (const auto& c : cases) {
        const ForwarderSilence silence = judgeForwarderSilence(c.elapsedMs);
        EXPECT_EQ(c.restart, silence.restart) << c.elapsedMs;
        EXPECT_EQ(c.message, silence.message) << c.elapsedMs;
    }
}

// Only the pair at 160001 and 160001 counts as backlog. A high reading after a lower one, or a
// pair where the first value is below the second, does not.
TEST(ForwarderMonitorTest, BacklogNeedsTwoHighReadingsInARow) {
    EXPECT_FALSE(isUpstreamBacklog(200000, 0));  // the first reading
    EXPECT_FALSE(isUpstreamBacklog(200000, 160000));
    EXPECT_TRUE(isUpstreamBacklog(160001, 160001));
    EXPECT_FALSE(isUpstreamBacklog(170000, 180000));
}

// On any refused answer, including "0", the count passed in stays untouched.
TEST(LeapSecondsTest, AnswerOfTheGpsPipeline) {
    int count = 18;
    EXPECT_TRUE(parseLeapSecondAnswer("19\n", count));
    EXPECT_EQ(19, count);
    for (const char* answer : {"0\n", "", "none"}) {
        count = 18;
        EXPECT_FALSE(parseLeapSecondAnswer(answer, count)) << answer;
        EXPECT_EQ(18, count);
    }
}

}  // namespace
