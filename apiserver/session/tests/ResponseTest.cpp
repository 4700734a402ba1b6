/*
 * Checks the JSON envelope that Response keeps: which of the code, status, error and result
 * members each setter, constructor and assignment leaves behind. It also checks what getCode,
 * isError, isSuccess, getErrorText and getStatusText report for that envelope, and how a result
 * stored as raw text through setResultText stands in for the result member. Most tests build a
 * table of cases and run each through the same checks. A failing case is named by SCOPED_TRACE or
 * a streamed message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "session/Response.h"
#include "session/StyledJson.h"

using NRV::API::Response;

namespace {

// Parses text for the tests; the return of parse is not checked, so every text passed here is
// meant to be well-formed.
Json::Value parseResponseJson(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// One row of the envelope table: make builds the Response, envelope is the exact JSON it must
// equal, and the other fields are the reader values expected from it.
struct EnvelopeCase {
    const char* name;
    std::function<Response()> make;
    const char* envelope;
    int32_t code;
    bool failed;
    const char* errorText;
};

// In these rows failure follows the code alone: 200 reads as success even when status is
// "unknown", as in the built-from-a-success row, and every other code reads as an error.
// getErrorText gives the error member when there is one, "No error" for a success, and "Unknown"
// for a failure without an error member.
TEST(ResponseTest, EnvelopeAfterEachOperation) {
    // Constructing from JSON keeps a valid integer code and any result but sets status to
    // "unknown". Assigning an object with an integer code takes it exactly as given. Anything
    // else, such as an array, a text code or a non-object, leaves the fresh envelope.
    const EnvelopeCase cases[] = {
        {"fresh", [] { return Response(); }, R"({"code":501,"error":"unknown","status":"unknown"})", 501, true,
         "unknown"},
        {"success keeps nothing of the reset",
         [] {
             Response response;
             response.setSuccess();
             return response;
         },
         R"({"code":200,"status":"success"})", 200, false, "No error"},
        {"error drops the result",
         [] {
             Response response;
             response.setResult(Json::Value(5));
             response.setError("bad", 404);
             return response;
         },
         R"({"code":404,"error":"bad","status":"fail"})", 404, true, "bad"},
        {"success drops the error but keeps the result",
         [] {
             Response response;
             response.setError("bad", 400);
             response.setResult("a", Json::Value(1));
             response.setSuccess();
             return response;
         },
         R"({"code":200,"result":{"a":1},"status":"success"})", 200, false, "No error"},
        {"built from null", [] { return Response(Json::Value()); }, R"({"code":501,"status":"unknown"})", 501, true,
         "Unknown"},
        {"built from a success", [] { return Response(parseResponseJson(R"({"code":200,"result":[1]})")); },
         R"({"code":200,"result":[1],"status":"unknown"})", 200, false, "No error"},
        {"built from an array", [] { return Response(parseResponseJson("[1,2]")); }, R"({"code":501,"status":"unknown"})", 501,
         true, "Unknown"},
        {"built with a text code", [] { return Response(parseResponseJson(R"({"code":"200"})")); },
         R"({"code":501,"status":"unknown"})", 501, true, "Unknown"},
        {"assigned a text code",
         [] {
             Response response;
             response.setSuccess();
             response = parseResponseJson(R"({"code":"200","status":"success"})");
             return response;
         },
         R"({"code":501,"error":"unknown","status":"unknown"})", 501, true, "unknown"},
        {"assigned a bare code",
         [] {
             Response response;
             response = parseResponseJson(R"({"code":200})");
             return response;
         },
         R"({"code":200})", 200, false, "No error"},
        {"assigned a non-object",
         [] {
             Response response;
             response.setSuccess();
             response = Json::Value("text");
             return response;
         },
         R"({"code":501,"error":"unknown","status":"unknown"})", 501, true, "unknown"},
        {"keyed result replaces a result that is no object",
         [] {
             Response response;
             response.setResult(Json::Value("text"));
             response.setResult("k", Json::Value(true));
             return response;
         },
         R"({"code":501,"error":"unknown","result":{"k":true},"status":"unknown"})", 501, true, "unknown"},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = c.make();
        // Compares the whole envelope, so an extra or missing member fails the row, not only a
        // wrong value.
        EXPECT_EQ(parseResponseJson(c.envelope), static_cast<const Json::Value&>(response));
        EXPECT_EQ(c.code, response.getCode());
        EXPECT_EQ(c.failed, response.isError());
        EXPECT_EQ(!c.failed, response.isSuccess());
        EXPECT_EQ(c.errorText, response.getErrorText());
    }
}

// Assigning the response its own envelope is handled like taking over any valid object envelope,
// so the 409 and its text stay.
TEST(ResponseTest, SelfAssignmentKeepsTheResponse) {
    Response response;
    response.setError("kept", 409);
    response = static_cast<const Json::Value&>(response);
    EXPECT_EQ(409, response.getCode());
    EXPECT_EQ("kept", response.getErrorText());
}

// Reading through a const response must not add a result member: getResult yields null, and both
// hasResult and isMember stay false.
TEST(ResponseTest, ResultIsReadWithoutBeingCreated) {
    const Response response;
    EXPECT_TRUE(response.getResult().isNull());
    EXPECT_FALSE(response.hasResult());
    EXPECT_FALSE(response.isMember("result"));
}

// A result taken as text is the result for every reader and every later
// operation, and sits in the answer where the member would.
TEST(ResponseTest, ResultKeptAsTextActsAsTheResultMember) {
    struct Case {
        const char* name;
        std::function<void(Response&)> change;
        const char* envelope;
    };
    // In the second row the added keys sort around "result" in the styled output (Result, code,
    // resul, result, resulta, status, type). The stored text must therefore appear exactly where a
    // real member would sort.
    const Case cases[] = {
        {"as taken", [](Response&) {}, R"({"code":200,"result":[{"a":1},{"b":[true,null]}],"status":"success"})"},
        {"members before and after it",
         [](Response& r) {
             r["resul"] = 1;
             r["resulta"] = 2;
             r["Result"] = 3;
             r["type"] = "x";
         },
         R"({"Result":3,"code":200,"resul":1,"result":[{"a":1},{"b":[true,null]}],"resulta":2,"status":"success",)"
         R"("type":"x"})"},
        {"a copy keeps it", [](Response& r) { r = Response(r); },
         R"({"code":200,"result":[{"a":1},{"b":[true,null]}],"status":"success"})"},
        {"an error drops it", [](Response& r) { r.setError("gone", 500); },
         R"({"code":500,"error":"gone","status":"fail"})"},
        {"a reset drops it", [](Response& r) { r.reset(); }, R"({"code":501,"error":"unknown","status":"unknown"})"},
        {"a new result replaces it", [](Response& r) { r.setResult(Json::Value(5)); },
         R"({"code":200,"result":5,"status":"success"})"},
        {"a member set replaces a list", [](Response& r) { r.setResult("k", 1); },
         R"({"code":200,"result":{"k":1},"status":"success"})"},
        {"an envelope taken over drops it", [](Response& r) { r = parse(R"({"code":200,"status":"success"})"); },
         R"({"code":200,"status":"success"})"},
    };
    // Every row starts from a success holding the same list as text, applies its change, then
    // checks the styled output, hasResult and getResult against the parsed expectation. The text
    // form and the value form must agree for every reader.
    for (const Case& c : cases) {
        Response response;
        response.setSuccess();
        ASSERT_TRUE(response.setResultText(R"([{"a":1},{"b":[true,null]}])")) << c.name;
        c.change(response);
        const Json::Value expected = parse(c.envelope);
        // Compares the serialized form, which is where a result kept as text gets written out.
        EXPECT_EQ(expected.toStyledString(), NRV::API::styledJson(response)) << c.name;
        EXPECT_EQ(expected.isMember("result"), response.hasResult()) << c.name;
        // get with a null default makes rows without a result expect a null getResult.
        EXPECT_EQ(expected.get("result", Json::Value()), response.getResult()) << c.name;
    }

    // Extending an object result turns it into a value first.
    Response extended;
    extended.setSuccess();
    ASSERT_TRUE(extended.setResultText(R"({"a":1})"));
    // Adding a key to an object given as text merges into it, so {"a":1} plus b gives
    // {"a":1,"b":2}. In the table above, a keyed set replaced a list result instead.
    extended.setResult("b", 2);
    EXPECT_EQ(parse(R"({"a":1,"b":2})"), extended.getResult());
    EXPECT_EQ(parse(R"({"code":200,"result":{"a":1,"b":2},"status":"success"})").toStyledString(),
              NRV::API::styledJson(extended));
}

// Only the codes listed with their own phrase get it; any other code, here 302, 413 and -1, falls
// back to the 500 text.
TEST(ResponseTest, StatusTextOfEveryCode) {
    const std::pair<int32_t, const char*> cases[] = {
        {200, "200 OK"},
        {400, "400 Bad Request"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {404, "404 Not Found"},
        {405, "405 Method Not Allowed"},
        {406, "406 Not Acceptable"},
        {408, "408 Request Timeout"},
        {409, "409 Conflict"},
        {412, "412 Precondition Failed"},
        {501, "501 Not Implemented"},
        {500, "500 Internal Server Error"},
        {302, "500 Internal Server Error"},
        {413, "500 Internal Server Error"},
        {-1, "500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        Response response;
        // -1 passes through the unsigned parameter as 4294967295 and still lands in the fallback.
        response.setError("x", static_cast<uint32_t>(c.first));
        EXPECT_EQ(c.second, response.getStatusText()) << c.first;
    }
}

}  // namespace
