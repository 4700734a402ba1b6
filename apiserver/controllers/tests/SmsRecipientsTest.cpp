// The recipients of an outgoing SMS: how numbers are written down, and the
// refusal texts in the order the checks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/radio/SmsRecipients.h"

namespace Recipients = NRV::GWX::SmsRecipients;
using NRV::Testing::parseJson;

namespace {

// Blanks here are spaces, carriage returns and line feeds: the tab in the third case survives. A
// plus sign stays wherever it stands.
TEST(SmsRecipients, NumbersLoseBlanksDashesDotsAndParentheses) {
    const struct {
        const char* given;
        const char* number;
    } cases[] = {
        {"+1 (555) 123-4567", "+15551234567"},
        {"555.123.4567", "5551234567"},
        {"\r\n 0049 30\t1", "004930\t1"},  // a tab is no blank here
        {"---", ""},
        {"12+34", "12+34"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.number, Recipients::normalise(c.given)) << c.given;
}

TEST(SmsRecipients, ChecksStopAtTheFirstBadRecipient) {
    // Builds a JSON array of 101 entries, each the string "1".
    const std::string many = [] {
        std::string list = "[";
        for (int i = 0; i < 101; ++i) list += std::string(i ? "," : "") + "\"1\"";
        return list + "]";
    }();
    // Dropping the last five characters (comma, quote, 1, quote, bracket) and closing the array
    // again leaves exactly 100 entries, the most allowed.
    const std::string hundred = many.substr(0, many.size() - 5) + "]";
    // Numbers and objects are refused by their JSON text. A string that normalises to nothing,
    // such as "(--)", or that holds letters is refused as given. A bare string instead of an array
    // is refused with its quotes. Length counts the normalised number: 25 digits pass, while 27
    // characters with a dash normalise to 26 digits and are refused, and the text quotes the
    // number as given.
    const struct {
        std::string recipients;
        const char* error;  // empty: accepted
    } cases[] = {
        {"null", "No recipients specified. SMS cannot be sent."},
        {"[]", "No recipients specified. SMS cannot be sent."},
        {hundred, ""},
        {many, "SMS cannot be sent. The maximum number of recipients allowed is 100"},
        {R"(["123", 5])", "SMS cannot be sent. Invalid recipient 5"},
        {R"(["123", {"n": 1}])", R"(SMS cannot be sent. Invalid recipient {"n":1})"},
        {R"x(["(--)"])x", "SMS cannot be sent. Invalid recipient (--)"},
        {R"(["555-CALL"])", "SMS cannot be sent. Invalid recipient 555-CALL"},
        {R"(["1234567890123456789012345"])", ""},
        {R"(["12345-678901234567890123456"])",
         "SMS cannot be sent. The recipient number 12345-678901234567890123456is too long. The maximum length of "
         "recipient allowed is 25"},
        {R"("5551234")", R"(SMS cannot be sent. Invalid recipient "5551234")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipients.substr(0, 60));
        std::vector<std::string> numbers;
        std::string error;
        // On refusal, numbers stays empty even when earlier recipients were fine. On acceptance it
        // holds one entry per recipient.
        const bool accepted = Recipients::check(parseJson(c.recipients), numbers, error);
        EXPECT_EQ(std::string(c.error).empty(), accepted);
        if (accepted) {
            EXPECT_EQ(parseJson(c.recipients).size(), numbers.size());
        } else {
            EXPECT_EQ(c.error, error);
            EXPECT_TRUE(numbers.empty());
        }
    }
}

}  // namespace
