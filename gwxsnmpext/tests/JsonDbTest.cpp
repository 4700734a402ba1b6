/*
 * Tests the JSON access layer behind the MIB modules. apiGet asks the local API for one query and
 * accepts only a strict envelope. NrvCachedData repeats a query at most once per period and trims
 * what it keeps. A StandInApi plays the API and records each request target, and FakeUptime sets
 * the clock that the cache measures periods with, in hundredths of a second.
 */
#include <syslog.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NrvJsonDb.h"
#include "PluginTestSupport.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

TEST(ApiGet, AcceptsOnlyAStrictEnvelopeWithCode200AndAResult) {
    StandInApi api;
    ASSERT_TRUE(api.isListening());
    const struct {
        const char* body;
        const char* errorLine;  // null: accepted
    } cases[] = {
        {R"({"code": 200, "result": {"system": {"uptime": "1"}}})", nullptr},
        {R"({"code": 404, "result": null})", " bad json response code"},
        {R"({"code": "200", "result": {}})", " bad json response code"},
        {R"({"code": 200, "message": "ok"})", " wrong format of json response"},
        {R"([200])", " wrong format of json response"},
        {R"({"code": 200, "result": {}} trailing)", " failed to parse json response"},
        {"{\"code\": 200, /* note */ \"result\": {}}", " failed to parse json response"},
        {R"({"code": 200, "code": 200, "result": {}})", " failed to parse json response"},
        {"", " failed to parse json response"},
    };
    // A code other than the number 200 is a bad code, and a missing result or a non-object top
    // level is the wrong format. Trailing text, comments, duplicate members and an empty body all
    // fail the strict parse. Any rejection logs its line and leaves result as it was.
    for (const auto& c : cases) {
        PluginLog log;
        api.answer(c.body);
        Json::Value result("untouched");
        const bool accepted = apiGet("?fields=system", result);
        EXPECT_EQ(c.errorLine == nullptr, accepted) << c.body;
        if (c.errorLine) {
            EXPECT_TRUE(log.has(LOG_ERR, c.errorLine)) << c.body;
            EXPECT_EQ(Json::Value("untouched"), result) << c.body;
        } else {
            EXPECT_EQ("1", result["system"]["uptime"].asString());
        }
    }
    // The query is appended to /api to form the request target.
    EXPECT_EQ("/api?fields=system", api.targets().front());
}

TEST(ApiGet, FailsWithoutAnApi) {
    PluginLog log;
    Json::Value result;
    EXPECT_FALSE(apiGet("?fields=system", result));
    EXPECT_TRUE(log.has(LOG_ERR, " curl_easy_perform failed"));
}

TEST(CachedData, OneRequestPerPeriodAndARetryAfterAFailure) {
    StandInApi api;
    // 1000 s of uptime.
    FakeUptime uptime(1000 * 100);
    NrvCachedData cache("?fields=dns");
    Answer out;

    api.answer(R"({"code": 200, "result": {"dns": 1}})");
    ASSERT_TRUE(cache.get(out));
    EXPECT_EQ(1, (*out)["dns"].asInt());
    uptime.setSeconds(1004);
    api.answer(R"({"code": 200, "result": {"dns": 2}})");
    ASSERT_TRUE(cache.get(out));
    EXPECT_EQ(1, (*out)["dns"].asInt()) << "answered from the cache";
    EXPECT_EQ(1u, api.targets().size());

    uptime.setSeconds(1005);
    // At 1005 s the period has run out, so the second answer is fetched.
    ASSERT_TRUE(cache.get(out));
    EXPECT_EQ(2, (*out)["dns"].asInt());
    EXPECT_EQ(2u, api.targets().size());

    // A failed fetch keeps the old answer but says so, and the very next
    // read tries again.
    uptime.setSeconds(1010);
    api.answer(R"({"code": 500, "result": null})");
    EXPECT_FALSE(cache.get(out));
    EXPECT_EQ(2, (*out)["dns"].asInt());
    api.answer(R"({"code": 200, "result": {"dns": 3}})");
    ASSERT_TRUE(cache.get(out));
    EXPECT_EQ(3, (*out)["dns"].asInt());
    // Four requests: two fresh fetches, the failed one and its retry.
    EXPECT_EQ(4u, api.targets().size());
}

TEST(CachedData, NeverFetchedIsDueInTheFirstSecondsAfterBoot) {
    StandInApi api;
    FakeUptime uptime(2 * 100);
    api.answer(R"({"code": 200, "result": {"snmp": {"traps": {"enabled": true}}}})");
    NrvCachedData cache("?fields=snmp");
    Answer out;
    // Only 2 s after boot, yet a cache that has never fetched is due at once rather than waiting
    // out a period counted from zero.
    ASSERT_TRUE(cache.get(out));
    EXPECT_TRUE((*out)["snmp"]["traps"]["enabled"].asBool());
    EXPECT_EQ(1u, api.targets().size());
    // The second read falls within the period and reuses the answer.
    ASSERT_TRUE(cache.get(out));
    EXPECT_EQ(1u, api.targets().size());
}

TEST(CachedData, KeepsOfAnAnswerWhatTheMibCanServe) {
    StandInApi api;
    FakeUptime uptime(1000 * 100);
    // A long model text whose cut falls inside a two-byte character, a
    // member name longer than any text kept, and a member not asked for.
    const std::string longText = std::string(MAX_KEPT_TEXT_BYTES - 1, 'x') + "\xC3\xA9" + std::string(1000000, 'y');
    const std::string longName(MAX_KEPT_TEXT_BYTES + 1, 'n');
    api.answer(R"({"code": 200, "result": {"system_capabilities": {"wifi": true, ")" + longName +
               R"(": 1}, "wifi": {"ssid": ")" + longText + R"(", "channels": ["a", "b"]}, "unasked": "x"}})");
    NrvCachedData cache("?fields=system/capabilities,wifi");
    Answer out;
    ASSERT_TRUE(cache.get(out));
    const Json::Value& kept = *out;
    // Only the members the query names survive: system/capabilities maps to system_capabilities,
    // and unasked is dropped.
    EXPECT_EQ((std::vector<std::string>{"system_capabilities", "wifi"}), kept.getMemberNames());
    // Inside system_capabilities, the member with the over-long name is dropped.
    EXPECT_EQ(std::vector<std::string>{"wifi"}, kept["system_capabilities"].getMemberNames());
    EXPECT_TRUE(kept["system_capabilities"]["wifi"].asBool());
    // A cut at MAX_KEPT_TEXT_BYTES would split the two-byte character, so the text ends before it,
    // one byte short.
    EXPECT_EQ(std::string(MAX_KEPT_TEXT_BYTES - 1, 'x'), kept["wifi"]["ssid"].asString());
    EXPECT_EQ("b", kept["wifi"]["channels"][1].asString());

    // An answer to another query is kept whole but for its long texts.
    Json::Value other(Json::objectValue);
    other["any"] = longText;
    other["short"] = "\xC3\xA9";
    // An unrecognised query keeps every member but still trims long texts, while short multibyte
    // text is left as it is.
    keepWhatTheMibReads("?other", other);
    EXPECT_EQ(MAX_KEPT_TEXT_BYTES - 1, other["any"].asString().size());
    EXPECT_EQ("\xC3\xA9", other["short"].asString());
}
