#include <gtest/gtest.h>

#include <functional>

#include "ApiClient.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"
#include "nrv/LocalApi.h"
#include "nrv/Paths.h"

using NRV::Testing::UnixSocketStandIn;

namespace {

class ApiClientTest : public ::testing::Test {
protected:
    // Recreating the folder keeps a stale socket from an earlier test from being found.
    void SetUp() override {
        NRV::Testing::removeBoardPath("/var/run/api");
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/api"));
    }
    std::unique_ptr<UnixSocketStandIn> startApi(int status, const std::string& body) {
        // The HTTP status is always 200 in these tests, so success depends on the JSON code alone.
        auto api = std::make_unique<UnixSocketStandIn>(NRV::Paths::map(NRV::LocalApi::SOCKET_PATH));
        EXPECT_TRUE(api->isListening());
        api->answer(status, body);
        return api;
    }
};

TEST_F(ApiClientTest, GetTakesTheResultOnlyFromAStrictCode200Answer) {
    // 403 is refused. Non-JSON, trailing text and a quoted "200" all fail, and each failure leaves
    // result holding its "untouched" string.
    const struct {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"code":200,"result":{"productId":"P1"}})", true},
        {R"({"code":403,"result":{"productId":"P1"}})", false},
        {"not json", false},
        {R"({"code":200,"result":{"productId":"P1"}} trailing)", false},
        {R"({"code":"200","result":{"productId":"P1"}})", false},
    };
    for (const auto& c : cases) {
        auto api = startApi(200, c.body);
        Json::Value result("untouched");
        EXPECT_EQ(apiGet("/system", &result), c.ok) << c.body;
        EXPECT_EQ(result.isObject() ? result["productId"].asString() : result.asString(), c.ok ? "P1" : "untouched")
            << c.body;
        // Each call sends exactly one request, with the resource placed under /api.
        ASSERT_EQ(api->targets().size(), 1u);
        EXPECT_EQ(api->targets()[0], "/api/system");
    }
}

TEST_F(ApiClientTest, RefusedCodeIsLoggedWithItsNumber) {
    auto api = startApi(200, R"({"code":403})");
    NRV::Testing::LogCapture log;
    Json::Value result;
    EXPECT_FALSE(apiGet("/alert/alerts", &result));
    EXPECT_TRUE(log.contains("server return code: 403")) << log.text();
}

// The code is read as an unsigned number, for the check and for the line
// that logs a refusal alike.
TEST_F(ApiClientTest, CodeIsReadAsUnsigned) {
    // 200.9 is cut to 200 and accepted, while 403.7 becomes 403. true reads as 1 and 4294967295 is
    // kept whole. -5, a string and null all read as 0.
    const struct {
        const char* code;
        const char* logged;  // null: accepted
    } cases[] = {
        {"200", nullptr},
        {"200.9", nullptr},
        {"403.7", "403"},
        {"true", "1"},
        {"4294967295", "4294967295"},
        {"-5", "0"},
        {"\"200\"", "0"},
        {"null", "0"},
    };
    for (const auto& c : cases) {
        // The body puts result before code, and the closing brace is added after the code text.
        auto api = startApi(200, std::string(R"({"result":{},"code":)") + c.code + "}");
        NRV::Testing::LogCapture log;
        Json::Value result;
        EXPECT_EQ(apiGet("/system", &result), c.logged == nullptr) << c.code;
        // The expected line ends in a newline, so the whole logged number must match and not just
        // its start.
        if (c.logged != nullptr)
            EXPECT_TRUE(log.contains(std::string("server return code: ") + c.logged + "\n")) << c.code << "\n" << log.text();
        else
            EXPECT_FALSE(log.contains("server return code")) << c.code << "\n" << log.text();
    }
}

// An answer that is no JSON is reported twice: by the reader, then by the
// request that got it.
TEST_F(ApiClientTest, UnreadableAnswerLogsTheReaderThenTheRequest) {
    // The reader's line must appear first and the request's line after it. GET reports file data,
    // POST reports http data.
    const std::string reader = "utils convert string to json failed\n";
    const struct {
        const char* name;
        std::function<bool()> call;
        const char* requestLine;
    } cases[] = {
        {"get", [] { Json::Value result; return apiGet("/system", &result); }, "utils convert file data to json failed\n"},
        {"post", [] { return apiPost("/sms/outbox", Json::Value(Json::objectValue)); },
         "utils convert http data to json failed\n"},
    };
    for (const auto& c : cases) {
        auto api = startApi(200, R"({"code":200} trailing)");
        NRV::Testing::LogCapture log;
        EXPECT_FALSE(c.call()) << c.name;
        const std::string text = log.text();
        const std::size_t readerAt = text.find(reader);
        ASSERT_NE(readerAt, std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(text.find(c.requestLine, readerAt + reader.size()), std::string::npos) << c.name << "\n" << text;
    }
}

TEST_F(ApiClientTest, NoApiIsAFailedRequest) {
    Json::Value result;
    EXPECT_FALSE(apiGet("/system", &result));
    EXPECT_FALSE(apiPost("/sms/outbox", Json::Value(Json::objectValue)));
    EXPECT_FALSE(requestRestart());
}

TEST_F(ApiClientTest, CommandRequestsPostToTheirResources) {
    auto api = startApi(200, R"({"code":200,"result":{}})");
    EXPECT_TRUE(requestRestart());
    EXPECT_TRUE(requestDisableWans());
    EXPECT_TRUE(requestDisableUserFirewallRules());
    const auto requests = api->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The two disable commands carry a confirm query string; restart carries none.
    EXPECT_EQ(requests[0].line, "POST /api/command/restart HTTP/1.1");
    EXPECT_EQ(requests[1].line, "POST /api/command/disable_wans?confirm=yes_device_must_be_disabled HTTP/1.1");
    EXPECT_EQ(requests[2].line,
              "POST /api/command/disable_user_firewall_rules?confirm=yes_device_must_be_disabled HTTP/1.1");
}

TEST_F(ApiClientTest, FailedCommandLogsItsText) {
    // Code 500 makes the command fail, and its log line says which command it was, in words.
    auto api = startApi(200, R"({"code":500})");
    NRV::Testing::LogCapture log;
    EXPECT_FALSE(requestDisableWans());
    EXPECT_TRUE(log.contains("Failed to disable WAN interfaces")) << log.text();
}

TEST(JsonText, OneCompactLineInKeyOrder) {
    Json::Value value;
    value["snmp"] = "Success";
    value["email"] = "Disabled";
    std::string text;
    EXPECT_TRUE(jsonToString(value, &text));
    // Keys come out sorted, so email precedes snmp though inserted after it. The output is one
    // compact line ending in a newline.
    EXPECT_EQ(text, "{\"email\":\"Disabled\",\"snmp\":\"Success\"}\n");
}

TEST(JsonText, StrictParsing) {
    Json::Value value;
    // Strict parsing rejects trailing text, duplicate keys and comments. It also rejects a bare
    // number at the top level.
    EXPECT_TRUE(parseJson("{\"a\":1}", &value));
    EXPECT_EQ(value["a"].asInt(), 1);
    EXPECT_FALSE(parseJson("{\"a\":1} x", &value));
    EXPECT_FALSE(parseJson("{\"a\":1,\"a\":2}", &value));
    EXPECT_FALSE(parseJson("// c\n{}", &value));
    EXPECT_FALSE(parseJson("12", &value));
}

TEST(JsonFile, WrittenFileReadsBackAndBadFilesFail) {
    // The helpers take the mapped path, while writeBoardFile takes the board path. Writing an
    // empty file first gives the helpers a folder to write into.
    const std::string path = NRV::Testing::mapIntoRoot("/var/config/tocsind/state.json");
    NRV::Testing::writeBoardFile("/var/config/tocsind/state.json", "");
    Json::Value value;
    // 5000000000 needs UInt64 to survive the round trip.
    value["rx"] = Json::UInt64(5000000000ULL);
    ASSERT_TRUE(writeJsonFile(path, value));
    Json::Value read;
    ASSERT_TRUE(readJsonFile(path, &read));
    EXPECT_EQ(read["rx"].asUInt64(), 5000000000ULL);

    NRV::Testing::writeBoardFile("/var/config/tocsind/state.json", "{\"rx\":");
    // A truncated file, a missing file and a missing folder each make the call fail.
    EXPECT_FALSE(readJsonFile(path, &read));
    EXPECT_FALSE(readJsonFile(path + ".missing", &read));
    EXPECT_FALSE(writeJsonFile(NRV::Testing::mapIntoRoot("/no/such/folder/x.json"), value));
}

TEST(SplitString, KeepsEmptyPieces) {
    // Two separators in a row give an empty piece, but empty input gives no pieces, not one empty
    // one.
    EXPECT_EQ(splitString("a b  c", ' '), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(splitString("", ' '), std::vector<std::string>{});
}

TEST(ProcessMemory, LineFromStatmAndCmdline) {
    // statm counts pages, and each page counts as 4 KiB here: 2500 gives 10000K and 700 gives
    // 2800K.
    NRV::Testing::writeBoardFile("/proc/4242/statm", "2500 700 300 1 0 900 0\n");
    // The length is given because the embedded NULs would end a C string early. Only the first
    // argument is printed.
    NRV::Testing::writeBoardFile("/proc/4242/cmdline", std::string("/usr/bin/apiserver\0-d\0", 22));
    NRV::Testing::writeBoardFile("/proc/4243/statm", "0 0 0 0 0 0 0\n");
    NRV::Testing::writeBoardFile("/proc/4243/cmdline", "");

    ProcessMemory memory;
    // The fields are appended to whatever line already holds, each preceded by a tab.
    memory.line = "x\t";
    ASSERT_TRUE(readProcessMemory(4242, &memory));
    EXPECT_EQ(memory.line, "x\t10000K\t2800K\t/usr/bin/apiserver");
    EXPECT_EQ(memory.residentKiB, 2800u);

    ProcessMemory kernelThread;
    // All-zero statm with an empty cmdline returns false and leaves the line empty.
    EXPECT_FALSE(readProcessMemory(4243, &kernelThread));
    EXPECT_EQ(kernelThread.line, "");

    NRV::Testing::LogCapture log;
    ProcessMemory gone;
    // A process that does not exist returns false and logs that its statm was not read.
    EXPECT_FALSE(readProcessMemory(4244, &gone));
    EXPECT_EQ(gone.line, "");
    EXPECT_TRUE(log.contains("statm has not got for 4244")) << log.text();
}

}  // namespace
