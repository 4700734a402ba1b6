// The shared texts of the SMS replies: uptime, joined lists, the time stamp
// that ends every reply.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/command/SmsReplyText.h"

using namespace NRV::GWX;
using NRV::Testing::parseJson;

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
    EXPECT_EQ("a, 2, true, ", joinJsonStrings(parseJson(R"(["a", 2, true, null])"), ", "));
    EXPECT_EQ("", joinJsonStrings(parseJson("{}"), ", "));
}

TEST(SmsReplyText, EveryLineEndsWithALineFeedAndTheTimeStampComesLast) {
    const std::string text = smsReplyText({"Cellular Status:", "PPP Link is down"});
    EXPECT_TRUE(std::regex_match(text, std::regex("Cellular Status:\nPPP Link is down\n"
                                                  "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}")))
        << text;
    EXPECT_EQ(16u, smsReplyText({}).size());
}
