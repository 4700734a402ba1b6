#include <gtest/gtest.h>

#include "ScriptedRequests.h"
#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

using NRV::Logger;
using NRV::Testing::RecordingHandler;
using NRV::Testing::localRequest;
using NRV::Testing::serve;

namespace {

// Sends the logger to a file at the most detailed level for one test.
class CapturedLog {
public:
    CapturedLog() : m_level(Logger::getPrintLevel()) {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/log"));
        Logger::setup(Logger::FILE, NRV::Paths::map("/var/log/capture.log"));
        Logger::setPrintLevel(Logger::TRACE_LEVEL);
    }
    ~CapturedLog() {
        Logger::setup(Logger::CONSOLE);
        Logger::setPrintLevel(m_level);
    }
    std::string text() const { return NRV::Testing::readBoardFile("/var/log/capture.log"); }

private:
    int m_level;
};

TEST(LogRedactionTest, SecretsNeverReachTheLog) {
    const std::string query = "username=admin&password=qsecret1&token=qsecret2&pass%77ord=qsecret3&aasAnswer=qsecret4";
    const std::string body =
        R"({"password":"bsecret1","nested":[{"newPassword":"bsecret2"}],"aasAnswer":"bsecret3","keep":"visible"})";
    RecordingHandler handler;
    handler.answer = Json::Value(Json::objectValue);
    handler.answer["code"] = 200;
    handler.answer["result"]["token"] = "osecret1";
    handler.cookie = "Set-Cookie: token=osecret2; path=/\r\n";

    CapturedLog log;
    serve(handler, {localRequest("POST", "/api/login?" + query,
                                 {"CONTENT_TYPE=application/json", "CONTENT_LENGTH=" + std::to_string(body.size()),
                                  "HTTP_COOKIE=token=csecret1", "HTTP_AUTHORIZATION=Basic Y3NlY3JldDI="},
                                 body)});
    const std::string text = log.text();

    for (const char* secret : {"qsecret1", "qsecret2", "qsecret3", "qsecret4", "bsecret1", "bsecret2", "bsecret3",
                               "osecret1", "osecret2", "csecret1", "Y3NlY3JldDI="}) {
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    }
    // What is not secret stays readable, names included.
    for (const char* shown : {"username=admin", "password=<redacted>", "HTTP_COOKIE", "\"visible\"",
                              "\"newPassword\" : \"<password redacted>\"", "Set-Cookie: <redacted>", "SESSION_TIME"}) {
        EXPECT_NE(std::string::npos, text.find(shown)) << shown;
    }
    // The handler still received the real values.
    ASSERT_EQ(1u, handler.routed.size());
    // pass%77ord decodes to password and, coming last, wins.
    EXPECT_EQ("qsecret3", handler.routed[0].record["password"].asString());
    EXPECT_EQ("bsecret1", handler.routed[0].data["password"].asString());
}

TEST(LogRedactionTest, BodyThatIsNoJsonIsHiddenWhenItNamesASecret) {
    const std::string body = "user=a&Password=fsecret1";
    RecordingHandler handler;
    CapturedLog log;
    serve(handler, {localRequest("POST", "/api/x",
                                 {"CONTENT_TYPE=application/x-www-form-urlencoded",
                                  "CONTENT_LENGTH=" + std::to_string(body.size())},
                                 body)});
    const std::string text = log.text();
    EXPECT_EQ(std::string::npos, text.find("fsecret1"));
    EXPECT_NE(std::string::npos, text.find("<password redacted>"));
}

}  // namespace
