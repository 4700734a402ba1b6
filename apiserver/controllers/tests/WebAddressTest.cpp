// The web address check of the branding, compared with the regular
// expression it replaces on every input short enough for that expression to
// finish.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "controllers/system/WebAddress.h"

using NRV::GWX::decodeUtf8;
using NRV::GWX::isValidWebAddress;

namespace {

// The rule as a regular expression (ECMAScript, ignoring case). It
// backtracks exponentially on long hosts that fail, so it only judges short
// inputs here.
const wchar_t* const REFERENCE =
    LR"(^(?:(?:https?|ftp):\/\/)(?:\S+(?::\S*)?@)?(?:(?!10(?:\.\d{1,3}){3})(?!127(?:\.\d{1,3}){3})(?!169\.254(?:\.\d{1,3}){2})(?!192\.168(?:\.\d{1,3}){2})(?!172\.(?:1[6-9]|2\d|3[0-1])(?:\.\d{1,3}){2})(?:[1-9]\d?|1\d\d|2[01]\d|22[0-3])(?:\.(?:1?\d{1,2}|2[0-4]\d|25[0-5])){2}(?:\.(?:[1-9]\d?|1\d\d|2[0-4]\d|25[0-4]))|(?:(?:[a-z\u00a1-\uffff0-9]+-?)*[a-z\u00a1-\uffff0-9]+)(?:\.(?:[a-z\u00a1-\uffff0-9]+-?)*[a-z\u00a1-\uffff0-9]+)*(?:\.(?:[a-z\u00a1-\uffff]{2,})))(?::\d{2,5})?(?:\/[^\s]*)?$)";

const std::wregex& reference() {
    static const std::wregex expression(REFERENCE, std::regex::ECMAScript | std::regex::icase);
    return expression;
}

bool referenceAccepts(const std::string& utf8) {
    std::u32string codePoints;
    if (!decodeUtf8(utf8, codePoints)) return false;
    const std::wstring wide(codePoints.begin(), codePoints.end());
    return std::regex_match(wide, reference());
}

TEST(WebAddress, AcceptsWhatTheRuleAcceptsAndNothingElse) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"http://example.com", true},
        {"https://www.example.com/path/to?x=1#y", true},
        {"ftp://files.example.org:21/pub", true},
        {"https://shop.example.co.uk:8443/a/b", true},
        {"HTTP://WWW.EXAMPLE.COM", true},
        {"http://user:secret@example.com", true},
        {"http://user@host@example.com", true},
        {"http://a-b.c-d.example.com", true},
        {"http://xn--bcher-kva.example", false},
        {"http://b\xc3\xbc" "cher.example.com", true},
        {"http://example.\xc3\xa4\xc3\xa4", true},
        {"http://8.8.8.8", true},
        {"http://1.0.0.1:80/", true},
        {"http://223.255.255.254", true},
        {"http://100.01.2.3", true},
        {"http://172.15.0.1", true},
        {"http://172.32.0.1", true},
        {"http://172.160.0.1", true},
        {"http://192.169.1.1", true},
        {"http://11.1.1.1", true},
        {"http://a.com/x y", false},
        {"example.com", false},
        {"www.example.com/path", false},
        {"mailto://example.com", false},
        {"http:/example.com", false},
        {"http://", false},
        {"http://localhost", false},
        {"http://example", false},
        {"http://example.c", false},
        {"http://example.c0m", false},
        {"http://example.com:8", false},
        {"http://example.com:123456", false},
        {"http://example.com:", false},
        {"http://example.com:80x", false},
        {"http://example.com?q=1", false},
        {"http://-example.com", false},
        {"http://example-.com", false},
        {"http://ex--ample.com", false},
        {"http://example..com", false},
        {"http://.example.com", false},
        {"http://@example.com", false},
        {"http://10.0.0.1", false},
        {"http://127.0.0.1:8080", false},
        {"http://169.254.1.1", false},
        {"http://192.168.1.1/admin", false},
        {"http://172.16.0.1", false},
        {"http://172.31.255.1", false},
        {"http://0.1.1.1", false},
        {"http://224.1.1.1", false},
        {"http://1.1.1.0", false},
        {"http://1.1.1.255", false},
        {"http://1.256.1.1", false},
        {"http://1.1.1", false},
        {"http://01.1.1.1", false},
        {"http://example.com/\tx", false},
        {"http://\xff" "bad.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valid, isValidWebAddress(c.text)) << c.text;
        EXPECT_EQ(c.valid, referenceAccepts(c.text)) << "reference disagrees with the table on " << c.text;
    }
}

// Random short addresses over the characters that matter to the rule: the
// check and the expression must agree on every one.
TEST(WebAddress, AgreesWithTheExpressionOnRandomShortAddresses) {
    const std::vector<std::string> pieces = {"a", "Z", "0", "1", "9", "2", "5", "-", ".", ".", "@", ":", "/",
                                             "co", "10", "172", "16", "192", "168", "254", "\xc3\xa9", " ", "_"};
    const char* const schemes[] = {"http://", "https://", "ftp://", "Ftp://", "htp://"};
    std::mt19937 random(18);
    for (int i = 0; i < 4000; ++i) {
        std::string text = schemes[random() % 5];
        const int length = 1 + static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        ASSERT_EQ(referenceAccepts(text), isValidWebAddress(text)) << text;
    }
}

TEST(WebAddress, TakesLongHostsInOnePass) {
    // A host that makes a backtracking matcher explode fails here at once.
    const std::string host(240, 'a');
    EXPECT_FALSE(isValidWebAddress("http://" + host + "!"));
    EXPECT_TRUE(isValidWebAddress("http://" + host + ".com"));
}

}  // namespace
