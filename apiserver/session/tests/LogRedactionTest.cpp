/*
 * Runs requests through the session handlers while the logger writes every level to a file, then
 * searches that file: passwords, tokens, cookies, the authorization header and key material must
 * be absent, while ordinary values and the names of secret fields stay readable. CapturedLog
 * redirects the logger for one test's lifetime and returns it to the console at the level it
 * found. The last two tests call LogRedaction's name check and JSON redaction directly.
 */
#include <gtest/gtest.h>

#include "LoginFixture.h"
#include "ScriptedRequests.h"
#include "TestRoot.h"
#include "session/LogRedaction.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

using NRV::Logger;
using NRV::Testing::RecordingHandler;
using NRV::Testing::fromElsewhere;
using NRV::Testing::localRequest;
using NRV::Testing::serve;

namespace {

// Sends the logger to a file at the most detailed level for one test.
class CapturedLog {
public:
    // Saves the current print level for the destructor, and creates the log directory under the
    // mapped root before the file is opened there.
    CapturedLog() : m_level(Logger::getPrintLevel()) {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/log"));
        Logger::setup(Logger::FILE, NRV::Paths::map("/var/log/capture.log"));
        Logger::setPrintLevel(Logger::TRACE_LEVEL);
    }
    ~CapturedLog() {
        // Puts output back on the console at the saved level, so later tests log as before.
        Logger::setup(Logger::CONSOLE);
        Logger::setPrintLevel(m_level);
    }
    std::string text() const { return NRV::Testing::readBoardFile("/var/log/capture.log"); }

private:
    int m_level;
};

// The value of the token cookie that an answer sets.
std::string cookieToken(const std::string& answer) {
    const std::string mark = "Set-Cookie: token=";
    const std::size_t start = answer.find(mark);
    if (start == std::string::npos) return std::string();
    const std::size_t begin = start + mark.size();
    // With no ';' after the value, find gives npos and substr takes the rest of the answer; with
    // no token cookie at all the result is empty.
    return answer.substr(begin, answer.find(';', begin) - begin);
}

TEST(LogRedactionTest, SecretsNeverReachTheLog) {
    const NRV::Testing::Accounts accounts = {{"admin", {"lsecret1", "admin"}}};
    NRV::Testing::registerRoles({"admin"});
    const std::string login = R"({"username":"admin","password":"lsecret1"})";
    // Each parameter holds its own secret so a failure names the leak; pass%77ord checks that a
    // percent-encoded name is still recognised.
    const std::string query = "username=admin&password=qsecret1&token=qsecret2&pass%77ord=qsecret3&aasAnswer=qsecret4";
    const std::string body =
        R"({"password":"bsecret1","nested":[{"newPassword":"bsecret2"}],"aasAnswer":"bsecret3","keep":"visible"})";
    NRV::Testing::LoginHandler handler(accounts);
    // The canned answer puts a token in the body and a token cookie in the headers, so what goes
    // out is checked as well as what comes in.
    handler.answer = Json::Value(Json::objectValue);
    handler.answer["code"] = 200;
    handler.answer["result"]["token"] = "osecret1";
    handler.cookie = "Set-Cookie: token=osecret2; path=/\r\n";

    CapturedLog log;
    const auto loggedIn = serve(handler, {fromElsewhere(localRequest("POST", "/api/login",
                                                                     {"CONTENT_TYPE=application/json",
                                                                      "CONTENT_LENGTH=" + std::to_string(login.size())},
                                                                     login))});
    const std::string token = cookieToken(loggedIn.outputs[0]);
    ASSERT_EQ(32u, token.size()) << loggedIn.outputs[0];
    serve(handler, {fromElsewhere(localRequest("POST", "/api/system?" + query,
                                               {"CONTENT_TYPE=application/json",
                                                "CONTENT_LENGTH=" + std::to_string(body.size()),
                                                "HTTP_COOKIE=theme=dark; token=" + token,
                                                "HTTP_AUTHORIZATION=Basic Y3NlY3JldDI="},
                                               body))});
    const std::string text = log.text();

    // The live session token from the login joins the fixed secrets, as does the Basic header
    // value in its encoded form.
    for (const std::string& secret : {std::string("lsecret1"), token, std::string("qsecret1"), std::string("qsecret2"),
                                      std::string("qsecret3"), std::string("qsecret4"), std::string("bsecret1"),
                                      std::string("bsecret2"), std::string("bsecret3"), std::string("osecret1"),
                                      std::string("osecret2"), std::string("Y3NlY3JldDI=")}) {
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

// The form body is not JSON; a secret name in another case (Password) is enough for the test to
// expect its value hidden behind the password placeholder.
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

TEST(LogRedactionTest, SimPinsAreSecrets) {
    // These rows show pin matched in any case and at the end of a camel-case name, yet not as the
    // start of a longer word.
    for (const char* name : {"pin", "PIN", "simPin"}) EXPECT_TRUE(NRV::API::LogRedaction::isSecretName(name)) << name;
    for (const char* name : {"ping", "pins", "pinned"}) EXPECT_FALSE(NRV::API::LogRedaction::isSecretName(name)) << name;
    Json::Value unlock;
    unlock["pin"] = "1234";
    EXPECT_EQ("<password redacted>", NRV::API::LogRedaction::redactJson(unlock)["pin"].asString());
}

TEST(LogRedactionTest, KeysAndKeyMaterialAreSecrets) {
    for (const char* name : {"appkey", "AppKey", "key", "app_key", "NWK_S_KEY", "baseKey", "salt", "passphrase",
                             "privateKey"})
        EXPECT_TRUE(NRV::API::LogRedaction::isSecretName(name)) << name;
    // monkey ends in key yet is not secret while appkey is, so the rule is not a plain suffix
    // match; the lists are the exact expectations.
    for (const char* name : {"keepAlive", "keys", "deveui", "keyed", "monkey"})
        EXPECT_FALSE(NRV::API::LogRedaction::isSecretName(name)) << name;
    Json::Value settings;
    settings["whitelist"]["devices"][0]["appkey"] = "00112233445566778899aabbccddeeff";
    settings["whitelist"]["devices"][0]["deveui"] = "0011223344556677";
    settings["network"]["salt"] = "s1";
    // redactJson reaches nested objects and array elements; deveui, not a secret name, keeps its
    // value.
    const Json::Value shown = NRV::API::LogRedaction::redactJson(settings);
    EXPECT_EQ("<password redacted>", shown["whitelist"]["devices"][0]["appkey"].asString());
    EXPECT_EQ("0011223344556677", shown["whitelist"]["devices"][0]["deveui"].asString());
    EXPECT_EQ("<password redacted>", shown["network"]["salt"].asString());
}

}  // namespace
