// The shared texts of the SMS replies: uptime, joined lists, the time stamp
// that ends every reply.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/command/SmsReplyText.h"

using namespace NRV::GWX;
using NRV::Testing::parseJson;

// 4294967295 s is 49710 days plus 23295 s, which is 06:28:15. "day" is singular only for one; two
// days read "2days".
TEST(SmsReplyText, UptimeCountsDaysAndPadsTheClock) {
    const struct {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {86399, "23:59:59"},
        {86400, "1day 00:00:00"},
        {90061, "1day 01:01:01"},
        {172800, "2days 00:00:00"},
        {4294967295u, "49710days 06:28:15"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, formatUptime(c.seconds)) << c.seconds;
}

TEST(SmsReplyText, JoinedListsTakeEachValueAsText) {
    EXPECT_EQ("", joinJsonStrings(parseJson("[]"), ", "));
    EXPECT_EQ("8.8.8.8", joinJsonStrings(parseJson(R"(["8.8.8.8"])"), ", "));
    // Numbers and booleans are written as text and null as an empty item, hence the trailing ", ".
    // An object gives "".
    EXPECT_EQ("a, 2, true, ", joinJsonStrings(parseJson(R"(["a", 2, true, null])"), ", "));
    EXPECT_EQ("", joinJsonStrings(parseJson("{}"), ", "));
}

TEST(SmsReplyText, EveryLineEndsWithALineFeedAndTheTimeStampComesLast) {
    const std::string text = smsReplyText({"Cellular Status:", "PPP Link is down"});
    EXPECT_TRUE(std::regex_match(text, std::regex("Cellular Status:\nPPP Link is down\n"
                                                  "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")))
        << text;
    // The stamp "YYYY-MM-DD HH:MM" is 16 characters, so with no lines nothing else is written, not
    // even a line feed after the stamp.
    EXPECT_EQ(16u, smsReplyText({}).size());
}

// For 44.9778, the fraction 0.9778 times 60 gives 58.66800 minutes. The sign only picks the
// suffix, and 0.0 takes the negative one.
TEST(SmsReplyText, CoordinatesAreDegreesAndDecimalMinutesWithTheirHemisphere) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {44.9778, "44 58.66800 N"},
        {-93.265, "93 15.90000 S"},
        {0.0, "0 0.00000 S"},  // zero counts as the negative side
        {-0.5, "0 30.00000 S"},
        {179.999999, "179 59.99994 N"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, formatCoordinate(c.value, " N", " S")) << c.value;
    EXPECT_EQ("44 58.66800 N 93 15.90000 W",
              formatCoordinate(44.9778, " N", " S") + " " + formatCoordinate(-93.2650, " E", " W"));
}

TEST(SmsReplyText, SignalIndexBecomesDbm) {
    // The dBm value is 2 times rssi minus 113, so 20 gives -73 and 99 gives 85. Numeric strings
    // count, while fractions, empty strings and non-numbers give "n/a". 16500 gives 32887, and in
    // 16 signed bits that is 32887 - 65536 = -32649.
    const struct {
        const char* rssi;  // JSON
        const char* text;
    } cases[] = {
        {"20", "-73dBm"}, {"\"20\"", "-73dBm"}, {"0", "-113dBm"}, {"99", "85dBm"},
        {"\"\"", "n/a"},  {"null", "n/a"},      {"\"x\"", "n/a"}, {"20.5", "n/a"},
        // Kept in 16 bits: 2 * 16500 - 113 wraps below zero.
        {"16500", "-32649dBm"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, signalDbmText(parseJson(c.rssi))) << c.rssi;
}

TEST(SmsReplyText, StatusRepliesSendNothingWhenGivenArguments) {
    const struct {
        const char* body;
        bool arguments;
    } cases[] = {
        {R"({"recipients": ["5550100"]})", false}, {R"({"args": []})", false}, {"null", false},
        {R"({"args": ["x"]})", true},              {R"({"args": "x"})", true},
    };
    // Only an "args" member that is a non-empty array, or a string, counts as arguments. A missing
    // args, an empty array or a null body counts as none.
    for (const auto& c : cases) EXPECT_EQ(c.arguments, hasSmsArguments(parseJson(c.body))) << c.body;
}
