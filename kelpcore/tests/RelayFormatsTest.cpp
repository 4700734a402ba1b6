// The relay's formats: which datagrams are requests (and the log line of
// each that is not), the request token, where a path may lead, and the
// reply text.
#include <gtest/gtest.h>

#include "RelayFormats.h"
#include "nrv/JsonNesting.h"

namespace {

// The token is 64 hex digits. Identities that differ only by the trailing device id give different
// tokens for the same timestamp and path.
TEST(RelayToken, DigestOfIdentityTimestampAndApiPath) {
    const std::string timestamp = "2024-01-02T03:04:05.123456Z";
    const std::string path = "m1/gateways/0011223344556677/check_in";
    EXPECT_EQ("af04333fa629c3c6381762146ba0d478a9dc9777301f3b3656ece14763cef99e",
              relayRequestToken("00112233-4455-6677-8899-aabbccddeeff0012345678", timestamp, path));
    EXPECT_EQ("bddd6cb7eb70db039ed7f67d2be107fd3efc0a8e179f71ac61f8fc0d043ebc0c",
              relayRequestToken("00112233-4455-6677-8899-aabbccddeeff", timestamp, path));
}

// Broken JSON, a non-object and missing members each have their own line. Members of the wrong
// type ("request" not an object, "path" not a text, "method" not a text) give the "EXCEPTION:"
// line with the datagram in brackets.
TEST(RelayRequestParsing, RejectsWhatIsNoRequestWithItsLine) {
    const struct {
        std::string datagram;
        std::string rejection;
    } cases[] = {
        {"{\"path\":", "Failed to parse JSON {\"path\":"},
        {"null", "Invalid JSON was nullValue null"},
        {"[1,2]", "Expected JSON object [1,2]"},
        {"{}", "Invalid JSON expected \"path\" and \"request\" members."},
        {"{\"path\":\"a\"}", "Invalid JSON expected \"path\" and \"request\" members."},
        {"{\"request\":{}}", "Invalid JSON expected \"path\" and \"request\" members."},
        {"{\"path\":\"a\",\"request\":\"text\"}", "EXCEPTION: Failed to parse JSON [{\"path\":\"a\",\"request\":\"text\"}]"},
        {"{\"path\":{},\"request\":{}}", "EXCEPTION: Failed to parse JSON [{\"path\":{},\"request\":{}}]"},
        {"{\"path\":\"a\",\"request\":{},\"method\":7}",
         "EXCEPTION: Failed to parse JSON [{\"path\":\"a\",\"request\":{},\"method\":7}]"},
        // A long datagram is quoted by its start and its length, a line end
        // inside it escaped.
        {"[\n" + std::string(300, '1') + "]",
         "Expected JSON object [\\x0a" + std::string(254, '1') + "... (303 bytes)"},
        {"{\"path\":\"a\",\"request\":\"" + std::string(300, 'x') + "\"}",
         "EXCEPTION: Failed to parse JSON [{\"path\":\"a\",\"request\":\"" + std::string(233, 'x') + "... (325 bytes)]"},
    };
    for (const auto& test : cases) {
        RelayRequest request;
        std::string rejection;
        // Every case here must fail and leave exactly its expected line.
        EXPECT_FALSE(parseRelayRequest(test.datagram, request, rejection)) << test.datagram;
        EXPECT_EQ(test.rejection, rejection) << test.datagram;
    }
}

TEST(RelayRequestParsing, MethodDefaultsToPostAndIsKeptAsWritten) {
    RelayRequest request;
    std::string rejection;
    ASSERT_TRUE(parseRelayRequest(R"({"path":"m1/x","request":{"a":1}})", request, rejection));
    // Without a "method" member the method is "POST".
    EXPECT_EQ("POST", request.method);
    EXPECT_EQ("m1/x", request.path.asString());
    EXPECT_EQ(1, request.request["a"].asInt());
    // The same request object is parsed into a second time. A method that is given is kept as
    // written, not upper-cased.
    ASSERT_TRUE(parseRelayRequest(R"({"path":"m1/x","request":{},"method":"get"})", request, rejection));
    EXPECT_EQ("get", request.method);
}

// A path counts as SERVICE only if base plus path stays on the https base's host and under its
// path. A path that could change userinfo, host or port, or that holds a blank, is OFF_SERVICE. An
// empty base, a non-https base or a base without a scheme is NO_SERVICE. A "." or ".." segment,
// even percent-encoded in either case, is DOT_SEGMENT.
TEST(RelayTarget, OnlyPathsThatStayOnTheService) {
    const std::string base = "https://cloud.example.com/api/";
    const struct {
        const char* base;
        const char* path;
        RelayTarget target;
    } cases[] = {
        {base.c_str(), "m1/gateways/0011/check_in", RelayTarget::SERVICE},
        {base.c_str(), "m1/x?since=2024-01-01#part", RelayTarget::SERVICE},
        {"https://cloud.example.com", "/api/m1", RelayTarget::SERVICE},
        {"https://cloud.example.com:443", "/api/m1", RelayTarget::SERVICE},
        {"https://cloud.example.com", "@other.host/api/m1", RelayTarget::OFF_SERVICE},
        {"https://cloud.example.com", ".other.host/api/m1", RelayTarget::OFF_SERVICE},
        {"https://cloud.example.com", ":8443/api/m1", RelayTarget::OFF_SERVICE},
        {"https://cloud.example.com", ":x@cloud.example.com/api", RelayTarget::OFF_SERVICE},
        {base.c_str(), "a b", RelayTarget::OFF_SERVICE},
        {"", "m1/x", RelayTarget::NO_SERVICE},
        {"", "https://other.host/api/m1", RelayTarget::NO_SERVICE},
        {"http://cloud.example.com/api/", "m1/x", RelayTarget::NO_SERVICE},
        {"cloud.example.com/api/", "m1/x", RelayTarget::NO_SERVICE},
        // Dot segments would climb out of the base path, here or at a
        // server that decodes them first.
        {base.c_str(), "../admin", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/../../admin", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/./x", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/..", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/%2e%2E/admin", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/.%2e?x=1", RelayTarget::DOT_SEGMENT},
        {"https://cloud.example.com/x", "/../admin", RelayTarget::DOT_SEGMENT},
        {"https://cloud.example.com/", "%2E", RelayTarget::DOT_SEGMENT},
        {base.c_str(), "m1/..x/.hidden/a..b/%2e%2e%2e", RelayTarget::SERVICE},
        {base.c_str(), "m1/x?up=../..#./..", RelayTarget::SERVICE},
    };
    for (const auto& test : cases) {
        std::string url;
        EXPECT_EQ(test.target, relayTarget(test.base, test.path, url)) << test.base << " + " << test.path;
        // Whatever the target, the URL handed back is the base followed by the path, even when no
        // service is configured.
        EXPECT_EQ(std::string(test.base) + test.path, url);
    }
}

TEST(RelayReply, CarriesResultMethodTimestampAndPath) {
    Json::Value result;
    result["ok"] = true;
    // The reply is tab-indented JSON with its members in name order: method, path, result,
    // timestamp.
    const std::string text = relayReplyText(result, "GET", "2024-01-02T03:04:05.123456Z", Json::Value("m1/x"));
    EXPECT_EQ("{\n\t\"method\" : \"GET\",\n\t\"path\" : \"m1/x\",\n\t\"result\" : \n\t{\n\t\t\"ok\" : true\n\t},\n\t"
              "\"timestamp\" : \"2024-01-02T03:04:05.123456Z\"\n}",
              text);
}

// The readers of "lora/kelp" take at most JSON_MESSAGE_MAX_BYTES and
// JSON_NESTING_LIMIT levels; the reply adds its own level and indentation.
TEST(RelayReply, UnreadableWhenItsReadersWouldDropIt) {
    const std::string stamp = "2024-01-02T03:04:05.123456Z";
    const Json::Value path("m1/x");
    // nested(n) builds n arrays, each inside the next. nested(1) is "[]" and nested(2) is "[[]]".
    const auto nested = [](unsigned levels) {
        Json::Value value(Json::arrayValue);
        for (unsigned level = 1; level < levels; ++level) {
            Json::Value outer(Json::arrayValue);
            outer.append(value);
            value = outer;
        }
        return value;
    };
    // The reply's outer object adds one level, so a result one level under the limit gives a reply
    // exactly at it, and this is still readable.
    const std::string deepest = relayReplyText(nested(NRV::JSON_NESTING_LIMIT - 1), "POST", stamp, path);
    // An empty text means the reply is readable. Otherwise the text starts with its reason.
    EXPECT_EQ("", relayReplyUnreadable(deepest));
    const std::string tooDeep = relayReplyText(nested(NRV::JSON_NESTING_LIMIT), "POST", stamp, path);
    EXPECT_EQ(0u, relayReplyUnreadable(tooDeep).find("too deep")) << relayReplyUnreadable(tooDeep);

    // A string result of exactly the length that fills the message.
    const std::string frame = relayReplyText(Json::Value(""), "POST", stamp, path);
    // Plain x's need no escaping, so each one adds exactly one byte to the reply.
    const std::string filling(NRV::JSON_MESSAGE_MAX_BYTES - frame.size(), 'x');
    const std::string longest = relayReplyText(Json::Value(filling), "POST", stamp, path);
    ASSERT_EQ(NRV::JSON_MESSAGE_MAX_BYTES, longest.size());
    EXPECT_EQ("", relayReplyUnreadable(longest));
    // One byte over the largest message makes the reply too long.
    const std::string tooLong = relayReplyText(Json::Value(filling + "x"), "POST", stamp, path);
    EXPECT_EQ(0u, relayReplyUnreadable(tooLong).find("too long")) << relayReplyUnreadable(tooLong);
}

}  // namespace
