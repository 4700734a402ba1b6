// The event log's record texts: priority, timestamp, host and message, and
// the instant of the timestamp.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "controllers/monitoring/EventLogRecord.h"

namespace EventLog = NRV::GWX::EventLog;

namespace {

// The full timestamp form is 32 characters: date, "T", clock, six fraction digits and a signed
// offset.
const char* const STAMP = "2026-03-01T12:00:00.123456+00:00";

// The priority is facility × 8 + severity. For example, 134 = 16 × 8 + 6 gives Local use 0 and
// INFORMATIONAL, 85 = 10 × 8 + 5 gives the second security entry and NOTICE, and 121 = 15 × 8 + 1
// gives the second clock entry and ALERT. After the timestamp, the host runs to the next blank and
// the message is everything after that blank.
TEST(EventLogRecord, SplitsPriorityTimestampAndMessage) {
    const struct {
        const char* text;
        const char* facility;
        const char* severity;
        const char* timestamp;
        const char* message;
    } cases[] = {
        {"<134>2026-03-01T12:00:00.123456+00:00 gw app: text", "Local use 0", "INFORMATIONAL", STAMP, "app: text"},
        {"<0>2026-03-01T12:00:00.123456+00:00 gw k", "Kernel messages", "EMERGENCY", STAMP, "k"},
        {"<10>2026-03-01T12:00:00.123456+00:00 gw x", "User-level messages", "CRITICAL", STAMP, "x"},
        {"<36>2026-03-01T12:00:00.123456+00:00 gw x", "Security/authorization messages", "WARNING", STAMP, "x"},
        {"<85>2026-03-01T12:00:00.123456+00:00 gw x", "Security/authorization messages", "NOTICE", STAMP, "x"},
        {"<75>2026-03-01T12:00:00.123456+00:00 gw x", "Clock daemon", "ERROR", STAMP, "x"},
        {"<121>2026-03-01T12:00:00.123456+00:00 gw x", "Clock daemon", "ALERT", STAMP, "x"},
        {"<46>2026-03-01T12:00:00.123456+00:00 gw x", "Message generated internally by syslog", "INFORMATIONAL",
         STAMP, "x"},
        {"<191>2026-03-01T12:00:00.123456+00:00 gw x", "Local use 7", "DEBUG", STAMP, "x"},
        // From 192 on the facility is unknown; the severity still counts.
        {"<200>2026-03-01T12:00:00.123456+00:00 gw x", "Unknown", "EMERGENCY", STAMP, "x"},
        // The message keeps its own blanks and may be empty.
        {"<14>2026-03-01T12:00:00.123456+00:00 gw  two  blanks ", "User-level messages", "INFORMATIONAL", STAMP,
         " two  blanks "},
        {"<14>2026-03-01T12:00:00.123456+00:00 gw ", "User-level messages", "INFORMATIONAL", STAMP, ""},
        // No blank after the host: the whole text is the message.
        {"<14>2026-03-01T12:00:00.123456+00:00 gw", "User-level messages", "INFORMATIONAL", STAMP,
         "<14>2026-03-01T12:00:00.123456+00:00 gw"},
        // A short timestamp is kept as far as it goes.
        {"<14>2026-03-01 gw x", "User-level messages", "INFORMATIONAL", "2026-03-01 gw x", "<14>2026-03-01 gw x"},
    };
    // Each case must parse; the expected fields name the case whose text failed.
    for (const auto& c : cases) {
        EventLog::Record record;
        ASSERT_TRUE(EventLog::parseRecord(c.text, record)) << c.text;
        EXPECT_EQ(c.facility, record.facility) << c.text;
        EXPECT_EQ(c.severity, record.severity) << c.text;
        EXPECT_EQ(c.timestamp, record.timestamp) << c.text;
        EXPECT_EQ(c.message, record.message) << c.text;
    }
}

TEST(EventLogRecord, FacilityTableCoversEveryFacility) {
    const char* const expected[] = {"Kernel messages",
                                    "User-level messages",
                                    "Mail system",
                                    "System daemons",
                                    "Security/authorization messages",
                                    "Message generated internally by syslog",
                                    "Line printer subsystem",
                                    "Network news subsystem",
                                    "UUCP subsystem",
                                    "Clock daemon",
                                    "Security/authorization messages",
                                    "FTP daemon",
                                    "NTP subsystem",
                                    "Log audit",
                                    "Log alert",
                                    "Clock daemon",
                                    "Local use 0",
                                    "Local use 1",
                                    "Local use 2",
                                    "Local use 3",
                                    "Local use 4",
                                    "Local use 5",
                                    "Local use 6",
                                    "Local use 7"};
    for (unsigned facility = 0; facility < 24; ++facility) {
        // facility × 8 + 7 sets the severity bits to their highest value, which shows that only
        // the facility part picks the text. For example, 16 × 8 + 7 = 135 still reads Local use 0.
        EXPECT_STREQ(expected[facility], EventLog::facilityText(facility * 8 + 7)) << facility;
    }
    // 192 = 24 × 8 is the first priority past the table, and the largest 32-bit value is also
    // Unknown.
    EXPECT_STREQ("Unknown", EventLog::facilityText(192));
    EXPECT_STREQ("Unknown", EventLog::facilityText(UINT32_MAX));
    const char* const severities[] = {"EMERGENCY", "ALERT",  "CRITICAL",      "ERROR",
                                      "WARNING",   "NOTICE", "INFORMATIONAL", "DEBUG"};
    for (unsigned severity = 0; severity < 8; ++severity) {
        // Adding 8 (facility 1) shows severityText looks only at the low three bits.
        EXPECT_STREQ(severities[severity], EventLog::severityText(8 + severity));
    }
}

TEST(EventLogRecord, TextsWithoutAReadablePriorityAreNotDecoded) {
    // Each text is rejected: no opening or closing angle bracket, no digits, a non-digit, a sign,
    // a blank among the digits, or 4294967296, one past the 32-bit range.
    for (const char* text : {"", "134>2026 gw x", "<134 2026 gw x", "<>2026 gw x", "<x1>2026 gw x", "<-1>x",
                             "<4294967296>2026 gw x", "<1 3>x"}) {
        EventLog::Record record;
        EXPECT_FALSE(EventLog::parseRecord(text, record)) << text;
    }
    EventLog::Record record;
    // The largest 32-bit priority still parses: 4294967295 mod 8 = 7 gives DEBUG, its facility is
    // past the table, and with nothing after the bracket the timestamp is empty.
    EXPECT_TRUE(EventLog::parseRecord("<4294967295>", record));
    EXPECT_EQ("Unknown", record.facility);
    EXPECT_EQ("DEBUG", record.severity);
    EXPECT_EQ("", record.timestamp);
}

TEST(EventLogRecord, TheInstantAppliesTheOffset) {
    std::time_t utc = 0;
    ASSERT_TRUE(EventLog::recordInstant("2026-03-01T12:00:00.123456+00:00", utc));
    // The expected value is the timestamp's clock time read as UTC seconds since the epoch; the
    // fraction is dropped.
    EXPECT_EQ(1772366400, utc);
    const struct {
        const char* timestamp;
        long difference;  // to the same clock time at offset zero
    } cases[] = {
        {"2026-03-01T12:00:00.000000+02:00", -7200},
        {"2026-03-01T12:00:00.999999-05:30", 5 * 3600 + 1800},
        {"2026-03-01T12:00:00.000000-00:00", 0},
    };
    // At +02:00, 12:00 is 10:00 UTC, so the instant is 7200 s earlier. At -05:30, 12:00 is 17:30
    // UTC, so it is 19800 s later. -00:00 counts as zero, and the fraction never shifts the
    // second.
    for (const auto& c : cases) {
        std::time_t instant = 0;
        ASSERT_TRUE(EventLog::recordInstant(c.timestamp, instant)) << c.timestamp;
        EXPECT_EQ(c.difference, static_cast<long>(instant - utc)) << c.timestamp;
    }
    // The year wraps over its end; leap days exist.
    std::time_t instant = 0;
    // 23:30 at -01:00 is 00:30 UTC on the next day, so the day and month roll over past the leap
    // day.
    ASSERT_TRUE(EventLog::recordInstant("2024-02-29T23:30:00.000000-01:00", instant));
    EXPECT_EQ(1709253000, instant);
}

TEST(EventLogRecord, MalformedTimestampsHaveNoInstant) {
    // Each string must yield no instant: a wrong length, a "Z" form, a blank instead of "T", a
    // month or hour out of range, a bad offset sign or digit, or a letter in the year.
    for (const char* timestamp : {
             "2026-03-01T12:00:00.123456+00:0",   // 31 characters
             "2026-03-01T12:00:00Z",              // another form
             "2026-03-01 12:00:00.123456+00:00",  // no T
             "2026-13-01T12:00:00.123456+00:00",  // month
             "2026-00-01T12:00:00.123456+00:00",
             "2026-03-01T24:00:00.123456+00:00",  // hour
             "2026-03-01T12:00:00.123456*00:00",  // offset sign
             "2026-03-01T12:00:00.123456+0a:00",
             "20x6-03-01T12:00:00.123456+00:00",
         }) {
        std::time_t instant = 0;
        EXPECT_FALSE(EventLog::recordInstant(timestamp, instant)) << timestamp;
    }
}

TEST(EventLogRecord, LocalTimeTextIsMonthDayYearAndClock) {
    // The test main leaves the zone as the environment has it; fix it here.
    const char* previous = std::getenv("TZ");
    // The value is copied before setenv, since the pointer from getenv may not stay valid once the
    // environment changes.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TZ", "UTC-2", 1);
    ::tzset();
    // POSIX "UTC-2" means two hours ahead of UTC, so 12:00 UTC shows as 14:00, and epoch second 5
    // shows as 02:00:05 in month/day/year order.
    EXPECT_EQ("03/01/2026 14:00:00", EventLog::localTimeText(1772366400));
    EXPECT_EQ("01/01/1970 02:00:05", EventLog::localTimeText(5));
    // The previous zone is restored, or TZ is removed if it was unset, and tzset runs again so
    // later tests see the environment's zone.
    if (previous != nullptr) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
