/*
 * These tests feed scripted CGI-style requests, each with an environment list such as
 * CONTENT_LENGTH=... and an optional body, through serve() into a SessionHandler. Mostly it is a
 * RecordingHandler, which keeps what reaches routing: path, method code, request record, parsed
 * data, body piece sizes and user role. The returned channel reports bytes read, output and error
 * text for each request in order. The tests cover query and path parsing, the method override, the
 * body cap and chunking, JSON rejection before routing, and the login exemption for the policy
 * path. They also check that a refused or finished request leaves nothing behind for the next one.
 */
#include <gtest/gtest.h>

#include "ScriptedRequests.h"
#include "nrv/Text.h"

using NRV::API::SessionHandler;
using NRV::Testing::RecordingHandler;
using NRV::Testing::ScriptedRequest;
using NRV::Testing::localRequest;
using NRV::Testing::serve;

namespace {

// The success flag of the parse is ignored, so this is only used on well-formed expected text.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

const std::string JSON_TYPE = "CONTENT_TYPE=application/json";

// Builds the environment entry that tells the handler how many body bytes to read.
std::string contentLength(std::size_t length) { return "CONTENT_LENGTH=" + std::to_string(length); }

// Each pair splits at its first '=', so "a=b=c" gives "b=c". A later duplicate key wins, and a
// bare key takes its own name as its value. Percent escapes are decoded and empty pairs skipped. A
// query "version" does not override the record's version of 1.
TEST(RequestReadingTest, QueryParametersBecomeTextMembers) {
    const std::pair<const char*, const char*> cases[] = {
        {"a=b=c", R"({"a":"b=c","version":1})"},
        {"a=b=c&flag&a=x", R"({"a":"x","flag":"flag","version":1})"},
        {"x=1%3D2&name=J%C3%B6rg", R"({"x":"1=2","name":"J\u00f6rg","version":1})"},
        {"a=1&&b=2&", R"({"a":"1","b":"2","version":1})"},
        {"version=7&v=", R"({"v":"","version":1})"},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        serve(handler, {localRequest("GET", std::string("/api/system?") + c.first)});
        ASSERT_EQ(1u, handler.routed.size()) << c.first;
        // The caller's session rides along; the query is what is checked.
        Json::Value record = handler.routed[0].record;
        // The session member is removed so the remaining record can be compared against the
        // expected JSON.
        record.removeMember("session");
        EXPECT_EQ(parse(c.second), record) << c.first;
    }
}

// Only the exact upper-case names GET, PUT, POST and DELETE map to their codes; anything else,
// including lower case, falls back to GET. A "method" query parameter takes precedence over the
// HTTP method.
TEST(RequestReadingTest, MethodCodeFromOverrideOrHttpMethod) {
    struct Case {
        const char* method;
        const char* uri;
        uint8_t code;
    };
    const Case cases[] = {
        {"GET", "/api/system", SessionHandler::METHOD_GET},
        {"PUT", "/api/system", SessionHandler::METHOD_PUT},
        {"POST", "/api/system", SessionHandler::METHOD_POST},
        {"DELETE", "/api/system", SessionHandler::METHOD_DELETE},
        {"PATCH", "/api/system", SessionHandler::METHOD_GET},
        {"OPTIONS", "/api/system", SessionHandler::METHOD_GET},
        {"delete", "/api/system", SessionHandler::METHOD_GET},
        {"GET", "/api/system?method=DELETE", SessionHandler::METHOD_DELETE},
        {"POST", "/api/system?method=GET", SessionHandler::METHOD_GET},
    };
    for (const Case& c : cases) {
        RecordingHandler handler;
        serve(handler, {localRequest(c.method, c.uri)});
        ASSERT_EQ(1u, handler.routed.size());
        EXPECT_EQ(c.code, handler.routed[0].method) << c.method << " " << c.uri;
    }
}

// "/api" is stripped. A next segment of "v" and digits sets the version and is removed. "v2x",
// "v-2" and "vpn" stay in the path with version 1, and so does "/api/v1" itself. Escapes are
// decoded, so "%2F" becomes "/". The query stays on the path, and paths outside "/api" pass
// unchanged.
TEST(RequestReadingTest, PathAndVersionElement) {
    struct Case {
        const char* uri;
        const char* path;
        int version;
    };
    const Case cases[] = {
        {"/api/v2/system/hostname", "/system/hostname", 2},
        {"/api/v12/system?x=1", "/system?x=1", 12},
        {"/api/v10", "", 10},
        {"/api/v1", "/v1", 1},
        {"/api/vpn/x", "/vpn/x", 1},
        {"/api/v2x/system", "/v2x/system", 1},
        {"/api/v-2/system", "/v-2/system", 1},
        {"/api/system?version=9", "/system?version=9", 1},
        {"/other/place", "/other/place", 1},
        {"/api/x%2Fy", "/x/y", 1},
    };
    for (const Case& c : cases) {
        RecordingHandler handler;
        serve(handler, {localRequest("GET", c.uri)});
        ASSERT_EQ(1u, handler.routed.size()) << c.uri;
        EXPECT_EQ(c.path, handler.routed[0].path) << c.uri;
        // Same type as the default, so the type-strict comparison holds.
        EXPECT_EQ(Json::Value(c.version), handler.routed[0].record["version"]) << c.uri;
    }
}

// Raw bodies are cut into 1,000,000-byte pieces, and the remainder joins the last piece. 2,500,000
// gives 1,000,000 + 1,500,000, and anything under 2,000,000 stays whole.
TEST(RequestReadingTest, BodyIsKeptInPiecesOfOneMillionBytes) {
    const std::pair<std::size_t, std::vector<std::size_t>> cases[] = {
        {10, {10}},
        {1000000, {1000000}},
        {1999999, {1999999}},
        {2000000, {1000000, 1000000}},
        {2500000, {1000000, 1500000}},
        {3000001, {1000000, 1000000, 1000001}},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        serve(handler, {localRequest("POST", "/api/x", {contentLength(c.first)}, std::string(c.first, 'b'))});
        ASSERT_EQ(1u, handler.routed.size());
        EXPECT_EQ(c.second, handler.routed[0].chunkSizes) << c.first;
    }
}

// Exactly 7 bytes are read, so the trailing second document never reaches the parser.
TEST(RequestReadingTest, ReadsNoMoreThanTheContentLength) {
    RecordingHandler handler;
    const auto channel =
        serve(handler, {localRequest("POST", "/api/x", {contentLength(7), JSON_TYPE}, R"({"a":1}{"trailing":"bytes"})")});
    EXPECT_EQ(7u, channel.bytesRead[0]);
    ASSERT_EQ(1u, handler.routed.size());
    EXPECT_EQ(parse(R"({"a":1})"), handler.routed[0].data);
}

// One byte over the 204,800,000 cap is refused, and so is a length too long for any integer type.
// Both get a 400 answer and a log line, and no body byte is read.
TEST(RequestReadingTest, BodyOverTheCapIsRefusedUnread) {
    for (const char* length : {"204800001", "99999999999999999999999999"}) {
        RecordingHandler handler;
        const auto channel = serve(handler, {localRequest("POST", "/api/x", {std::string("CONTENT_LENGTH=") + length,
                                                                             JSON_TYPE},
                                                          R"({"a":1})")});
        EXPECT_EQ(0u, channel.bytesRead[0]) << length;
        EXPECT_TRUE(handler.routed.empty()) << length;
        EXPECT_EQ(0u, channel.outputs[0].find("Status: 400 Bad Request\r\n")) << channel.outputs[0];
        EXPECT_NE(std::string::npos, channel.outputs[0].find("request body too large: at most 204800000 bytes"));
        EXPECT_NE(std::string::npos, channel.errors[0].find("Stdin greater than allowed maximum"));
    }
}

// A length equal to the cap passes the check and reading starts.
TEST(RequestReadingTest, BodyAtTheCapIsAccepted) {
    RecordingHandler handler;
    // Only the length is at the cap; the short body shows it was read, not refused.
    const auto channel = serve(handler, {localRequest("POST", "/api/x", {"CONTENT_LENGTH=204800000"}, "abc")});
    EXPECT_EQ(3u, channel.bytesRead[0]);
    EXPECT_EQ("error: Not enough bytes received on standard input.\n", channel.errors[0]);
    ASSERT_EQ(1u, handler.routed.size());
    EXPECT_TRUE(handler.routed[0].chunkSizes.empty());
}

// When fewer bytes arrive than announced, the body is dropped, but the request is still routed
// with no pieces and null data.
TEST(RequestReadingTest, ShortBodyIsDroppedAndTheRequestGoesOn) {
    RecordingHandler handler;
    const auto channel = serve(handler, {localRequest("POST", "/api/x", {contentLength(100), JSON_TYPE}, "{}")});
    EXPECT_EQ("error: Not enough bytes received on standard input.\n", channel.errors[0]);
    ASSERT_EQ(1u, handler.routed.size());
    EXPECT_TRUE(handler.routed[0].chunkSizes.empty());
    EXPECT_TRUE(handler.routed[0].data.isNull());
}

// A JSON body well over one piece is parsed as a single document, not piece by piece.
TEST(RequestReadingTest, LargeJsonBodyIsParsedWhole) {
    const std::string blob(2500000, 'z');
    const std::string body = R"({"blob":")" + blob + R"(","last":true})";
    RecordingHandler handler;
    serve(handler, {localRequest("PUT", "/api/x", {contentLength(body.size()), JSON_TYPE}, body)});
    ASSERT_EQ(1u, handler.routed.size());
    // Once parsed, the text is given back: the controller gets the document alone.
    EXPECT_TRUE(handler.routed[0].chunkSizes.empty());
    EXPECT_EQ(blob.size(), handler.routed[0].data["blob"].asString().size());
    EXPECT_EQ(Json::Value(true), handler.routed[0].data["last"]);
}

// The body is read and checked before routing, whether or not a controller
// takes the path: a bad one is refused as such, not as an unknown route.
TEST(RequestReadingTest, BodyToAPathNoControllerTakesIsReadFirst) {
    // A plain SessionHandler has no controller for "/api/nosuch". A well-formed body reaches
    // routing and gets 404, while a malformed one is stopped earlier with 400.
    SessionHandler handler;
    const struct {
        const char* body;
        int code;
        const char* error;
    } cases[] = {
        {"[1,2", 400, "json parser: "},
        {"[1,2]", 404, "route not found"},
    };
    for (const auto& c : cases) {
        const std::string body = c.body;
        const auto channel =
            serve(handler, {localRequest("POST", "/api/nosuch", {contentLength(body.size()), JSON_TYPE}, body)});
        EXPECT_EQ(body.size(), channel.bytesRead[0]) << body;
        // The JSON envelope starts after the blank line that ends the headers.
        const Json::Value envelope = parse(channel.outputs[0].substr(channel.outputs[0].find("\r\n\r\n") + 4));
        EXPECT_EQ(Json::Value(c.code), envelope["code"]) << body;
        EXPECT_EQ(0u, envelope["error"].asString().find(c.error)) << body << ": " << envelope["error"];
    }
}

TEST(RequestReadingTest, MalformedJsonIsAnsweredWithoutRouting) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // The bodies are incomplete JSON, a bare string, a duplicate key, a second document after the
    // first, and 5000 levels of nesting. Each one is refused with 400 before routing.
    for (const std::string& body : {std::string("[1,2"), std::string(R"("bare")"), std::string(R"({"a":1,"a":2})"),
                                    std::string("{} []"), deep}) {
        RecordingHandler handler;
        const auto channel =
            serve(handler, {localRequest("POST", "/api/x", {contentLength(body.size()), JSON_TYPE}, body)});
        EXPECT_TRUE(handler.routed.empty());
        const std::string head = "Status: 400 Bad Request\r\nContent-type: application/json\r\n\r\n";
        ASSERT_EQ(0u, channel.outputs[0].find(head)) << channel.outputs[0];
        const Json::Value envelope = parse(channel.outputs[0].substr(head.size()));
        EXPECT_EQ(Json::Value(400), envelope["code"]);
        EXPECT_EQ(0u, envelope["error"].asString().find("json parser: ")) << envelope["error"];
    }
}

TEST(RequestReadingTest, RequestDataBelongsToItsOwnRequest) {
    RecordingHandler handler;
    // Only the JSON-typed bodies are parsed. The form-encoded middle request gets null data, not
    // the previous request's document.
    serve(handler, {localRequest("POST", "/api/x", {contentLength(7), JSON_TYPE}, R"({"a":1})"),
                    localRequest("POST", "/api/x", {contentLength(3), "CONTENT_TYPE=application/x-www-form-urlencoded"},
                                 "a=1"),
                    localRequest("POST", "/api/x", {contentLength(5), JSON_TYPE}, "[1,2]")});
    ASSERT_EQ(3u, handler.routed.size());
    EXPECT_EQ(parse(R"({"a":1})"), handler.routed[0].data);
    EXPECT_TRUE(handler.routed[1].data.isNull());
    EXPECT_EQ(parse("[1,2]"), handler.routed[2].data);
}

// The first request is local and routed as admin. Of the requests wrapped by fromElsewhere, only
// GET on the policy path is routed, and it carries an empty role instead of the earlier admin
// role. PUT on the policy path and GET on another path are answered 401.
TEST(RequestReadingTest, PolicyRequestIsRoutedWithoutLoginAndWithoutTheLastRole) {
    RecordingHandler handler;
    const auto channel =
        serve(handler, {localRequest("GET", "/api/system"), fromElsewhere(localRequest("GET", "/api/policy")),
                        fromElsewhere(localRequest("PUT", "/api/policy")),
                        fromElsewhere(localRequest("GET", "/api/system"))});
    ASSERT_EQ(2u, handler.routed.size());
    EXPECT_EQ("admin", handler.routed[0].userRole);
    EXPECT_EQ("/policy", handler.routed[1].path);
    EXPECT_EQ("", handler.routed[1].userRole);
    EXPECT_EQ(0u, channel.outputs[2].find("Status: 401 Unauthorized\r\n"));
    EXPECT_EQ(0u, channel.outputs[3].find("Status: 401 Unauthorized\r\n"));
}

// Only "/api/policy" itself, with an optional trailing "/" or a query, skips the login; an escaped
// "?" counts as a query. Longer names, subpaths, encoded "..", a version prefix, a query that
// merely mentions the path, or another root are all refused.
TEST(RequestReadingTest, OnlyThePolicyPathItselfSkipsTheLogin) {
    const std::pair<const char*, bool> cases[] = {
        {"/api/policy", true},
        {"/api/policy/", true},
        {"/api/policy?x=1", true},
        {"/api/policy%3Fx=1", true},
        {"/api/policyanything", false},
        {"/api/policy.json", false},
        {"/api/policy/password", false},
        {"/api/policy%2F..%2Fsystem", false},
        {"/api/v2/policy", false},
        {"/api/system?x=/api/policy", false},
        {"/other/api/policy", false},
    };
    for (const auto& c : cases) {
        RecordingHandler handler;
        const auto channel = serve(handler, {fromElsewhere(localRequest("GET", c.first))});
        EXPECT_EQ(c.second ? 1u : 0u, handler.routed.size()) << c.first;
        const bool refused = channel.outputs[0].find("Status: 401 Unauthorized\r\n") == 0;
        EXPECT_NE(c.second, refused) << c.first;
    }
}

// The body is 3,000,000 spaces before a small document, so it spans several pieces. It still
// parses, because leading whitespace is allowed.
TEST(RequestReadingTest, RefusedRequestLeavesItsBodyUnread) {
    const std::string body = std::string(3000000, ' ') + R"({"a":1})";
    const auto post = [&body](const std::string& uri) {
        return localRequest("POST", uri, {contentLength(body.size()), JSON_TYPE}, body);
    };
    RecordingHandler handler;
    const auto channel = serve(handler, {fromElsewhere(post("/api/system")), post("/api/system")});
    // A request answered 401 reads none of its body.
    EXPECT_EQ(0u, channel.bytesRead[0]);
    EXPECT_EQ(0u, channel.outputs[0].find("Status: 401 Unauthorized\r\n")) << channel.outputs[0];

    // The next request gets its own body whole.
    EXPECT_EQ(body.size(), channel.bytesRead[1]);
    ASSERT_EQ(1u, handler.routed.size());
    EXPECT_EQ(parse(R"({"a":1})"), handler.routed[0].data);
    // And the body's memory is given back once the answer is out.
    EXPECT_EQ(0u, handler.getStdIn().capacity());
    EXPECT_TRUE(handler.getRequestData().isNull());
}

// A user agent starting "Mozilla" or "Opera" marks a browser. Curl or a missing header does not.
TEST(RequestReadingTest, BrowserFlagFromTheUserAgent) {
    const std::pair<const char*, bool> cases[] = {
        {"HTTP_USER_AGENT=Mozilla/5.0 (X11; Linux)", true},
        {"HTTP_USER_AGENT=curl/7.88.1", false},
        {"HTTP_USER_AGENT=Opera/9.80", true},
        {"NO_AGENT=1", false},
    };
    for (const auto& c : cases) {
        struct Probe : RecordingHandler {
            bool browser = false;
            // The flag is read inside route(), which is when it is set for the current request.
            void route() override { browser = isBrowser(); }
        } handler;
        serve(handler, {localRequest("GET", "/api/x", {c.first})});
        EXPECT_EQ(c.second, handler.browser) << c.first;
    }
}

}  // namespace
