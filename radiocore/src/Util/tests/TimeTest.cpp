/*
 * Tests the time-record parsers and formatters, differences between times through secondsUntil,
 * GPS time with its leap-second setting, the monotonic clock that can be held and released, and
 * configText over the shared settings object. Each test that changes process-wide state (leap
 * seconds, the held clock or the settings) puts it back before it ends, so later tests see the
 * defaults.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/TimeRecord.h"

namespace {

struct IsoCase {
    const char* text;
    bool expectedResult;
    int year, month, day, hour, minute, second, microsecond;
};

TEST(ParseIsoTimeTest, readsBothFormsAndTheFraction) {
    // ".1234567" keeps six digits. A fraction after a double quote is ignored, and a date with no
    // time fails.
    const IsoCase cases[] = {
        {"2014-01-12T08:59:28.123Z", true, 2014, 1, 12, 8, 59, 28, 123000},
        {"2014-01-12 08:59:28 GMT", true, 2014, 1, 12, 8, 59, 28, 0},
        {"2026-03-07T08:05:09.5Z", true, 2026, 3, 7, 8, 5, 9, 500000},
        {"2026-03-07T08:05:09.1234567Z", true, 2026, 3, 7, 8, 5, 9, 123456},
        {"2026-03-07T08:05:09Z\".5", true, 2026, 3, 7, 8, 5, 9, 0},
        {"2014-01-12", false, 0, 0, 0, 0, 0, 0, 0},
        {"yesterday", false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const IsoCase& c : cases) {
        TimeRecord record;
        EXPECT_EQ(c.expectedResult, parseIsoTime(record, c.text)) << c.text;
        // valid follows the result: it is 1 only after a successful parse.
        EXPECT_EQ(c.expectedResult ? 1 : 0, record.valid) << c.text;
        if (!c.expectedResult) continue;
        EXPECT_EQ(c.year, record.year) << c.text;
        EXPECT_EQ(c.month, record.month) << c.text;
        EXPECT_EQ(c.day, record.day) << c.text;
        EXPECT_EQ(c.hour, record.hour) << c.text;
        EXPECT_EQ(c.minute, record.minute) << c.text;
        EXPECT_EQ(c.second, record.second) << c.text;
        EXPECT_EQ(c.microsecond, record.microsecond) << c.text;
    }
    TimeRecord record;
    // The cast selects the pointer overload, whose null check returns false.
    EXPECT_FALSE(parseIsoTime(record, static_cast<const char*>(nullptr)));
}

TEST(ParseIsoTimeTest, aFailedReadLeavesTheFieldsAndClearsValid) {
    TimeRecord record;
    ASSERT_TRUE(parseIsoTime(record, "2020-05-06T07:08:09Z"));
    // "2021-01-02T03" supplies only four fields, so the read fails; the 2020 values stay but valid
    // is cleared.
    EXPECT_FALSE(parseIsoTime(record, "2021-01-02T03"));
    EXPECT_EQ(0, record.valid);
    EXPECT_EQ(2020, record.year);
    EXPECT_EQ(9, record.second);
}

TEST(FormatIsoTimeTest, zeroFillsEveryField) {
    TimeRecord record;
    record.year = 2026;
    record.month = 3;
    record.day = 7;
    record.hour = 8;
    record.minute = 5;
    record.second = 9;
    record.microsecond = 250;
    // The formatters do not set valid, so a record never parsed still prints.
    EXPECT_EQ("2026-03-07T08:05:09Z", formatIsoTime(record));
    // %06d prints 250 microseconds as .000250.
    EXPECT_EQ("2026-03-07T08:05:09.000250Z", formatIsoTimeMicros(record));

    TimeRecord back;
    // A round trip through the microsecond text must give the same text back.
    ASSERT_TRUE(parseIsoTime(back, formatIsoTimeMicros(record)));
    EXPECT_EQ(formatIsoTimeMicros(record), formatIsoTimeMicros(back));
    // 20 characters, the length of YYYY-MM-DDTHH:MM:SSZ.
    EXPECT_EQ(20u, currentIsoTime().size());
}

TEST(ParseDateAndTimeTest, setsTheTimeOfDayAndKeepsTheDate) {
    TimeRecord record;
    ASSERT_TRUE(parseIsoTime(record, "2024-02-29T23:59:59.999Z"));
    // Only the time of day changes; the date from the earlier parse stays, and the .999 fraction
    // resets to zero.
    EXPECT_TRUE(parseDateAndTime(record, "10:30:00"));
    EXPECT_EQ("2024-02-29T10:30:00.000000Z", formatIsoTimeMicros(record));
    EXPECT_EQ(1, record.valid);

    // Dashes work too, and .25 gives 250000 microseconds.
    EXPECT_TRUE(parseDateAndTime(record, "11-45-30.25"));
    EXPECT_EQ("2024-02-29T11:45:30.250000Z", formatIsoTimeMicros(record));

    // Two fields fail both scans: valid is cleared, but hour keeps 11.
    EXPECT_FALSE(parseDateAndTime(record, "10:30"));
    EXPECT_EQ(0, record.valid);
    EXPECT_EQ(11, record.hour);
    EXPECT_FALSE(parseDateAndTime(record, static_cast<const char*>(nullptr)));
}

TEST(TimeTest, secondsUntilCountsFromNow) {
    TimeRecord now;
    currentUtcTime(now);
    EXPECT_EQ(1, now.valid);
    // Allows one second, since secondsUntil drops the microseconds and the clock may tick between
    // the two readings.
    EXPECT_NEAR(0, secondsUntil(now), 1);
    TimeRecord later;
    ASSERT_TRUE(parseIsoTime(later, "2100-01-01T00:00:00Z"));
    TimeRecord earlier;
    ASSERT_TRUE(parseIsoTime(earlier, "2099-12-31T23:00:00Z"));
    // Both dates are fixed, so their difference is exactly one hour whenever the test runs.
    EXPECT_EQ(3600, secondsUntil(later) - secondsUntil(earlier));
}

TEST(GpsTimeTest, appliesEpochLeapSecondsAndDelay) {
    struct Case {
        int64_t unixSeconds, milliseconds;
        uint32_t delay;
        uint32_t expectedSeconds;
        uint8_t expectedFraction;
    };
    // 1980-01-06T00:00:00Z is GPS second 0 before leap seconds.
    const Case cases[] = {
        {315964800, 0, 0, 18, 0},
        {315964800, 999, 0, 18, 249},
        {315964800 + 10, 0, 1000, 27, 0},
        {315964800 + 10, 500, 1000, 27, 125},
        {315964800 + 10, 200, 1500, 26, 175},
    };
    // The cases assume 18 leap seconds. In the last case, 315964810.200 plus 18 is GPS 28.200 s;
    // subtracting the 1500 ms delay leaves 26.700, giving 26 seconds and a fraction of 700 / 4 =
    // 175, because the fraction counts 4 ms steps.
    ASSERT_EQ(18, leapSeconds());
    for (const Case& c : cases) {
        uint32_t seconds = 0;
        uint8_t fraction = 0;
        gpsTimeAt(c.unixSeconds, c.milliseconds, seconds, fraction, c.delay);
        EXPECT_EQ(c.expectedSeconds, seconds) << c.unixSeconds << " " << c.milliseconds << " " << c.delay;
        EXPECT_EQ(c.expectedFraction, fraction) << c.unixSeconds << " " << c.milliseconds << " " << c.delay;
    }
    // The leap-second count is shared by the whole process, so 18 is put back at the end.
    setLeapSeconds(19);
    uint32_t seconds = 0;
    uint8_t fraction = 0;
    gpsTimeAt(315964800, 0, seconds, fraction, 0);
    EXPECT_EQ(19u, seconds);
    setLeapSeconds(18);
}

TEST(ClockTest, monotonicMillisecondsAdvanceAcrossASleep) {
    uint64_t before = monotonicMs();
    sleepMs(20);
    // The real clock must show at least the 20 ms slept.
    EXPECT_GE(monotonicMs() - before, 20u);
}

TEST(ClockTest, aHeldClockStandsStillUntilReleased) {
    // Once set, the clock is held: a 2 ms sleep leaves it at 5.
    setMonotonicMs(5);
    sleepMs(2);
    EXPECT_EQ(5u, monotonicMs());
    setMonotonicMs(12345678901ull);
    EXPECT_EQ(12345678901ull, monotonicMs());
    // Released, the clock follows real time again.
    releaseMonotonicMs();
    const uint64_t before = monotonicMs();
    sleepMs(20);
    EXPECT_GE(monotonicMs() - before, 20u);
}

TEST(NetworkServerConfigTest, configTextReadsOnlyTextsAndCreatesNothing) {
    Json::Value& config = networkServerConfig();
    // Writing through operator[] creates the members; the reads below must not.
    config["lora"]["channelPlan"] = "AS923-4";
    config["lora"]["rx1Delay"] = 1;
    // "udp" is a string, not an object, so every lookup in it gives empty text.
    config["udp"] = "not a section";
    EXPECT_EQ("AS923-4", configText("lora", "channelPlan"));
    // A number is not text, so the result is empty.
    EXPECT_EQ("", configText("lora", "rx1Delay"));
    EXPECT_EQ("", configText("lora", "missing"));
    EXPECT_EQ("", configText("udp", "kelpPort"));
    EXPECT_EQ("", configText("network", "key"));
    // Neither the missing section nor the missing key was added by the reads.
    EXPECT_FALSE(config.isMember("network"));
    EXPECT_FALSE(config["lora"].isMember("missing"));
    // Resets the shared settings so other tests start from an empty object.
    config = Json::Value(Json::objectValue);
}

}  // namespace
