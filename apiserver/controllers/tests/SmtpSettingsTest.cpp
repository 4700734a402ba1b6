// The mail relay settings: what a change may hold, that a refused change
// leaves the stored settings alone, the immediate apply, and that the relay
// password stays out of the log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/system/SmtpController.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::SmtpController;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// The settings each test starts from. maxNumberOfEntries is stored as a string, which the type
// check in the second test relies on. username and password are stored empty, so every member the
// checks need is present.
const char* const STORED =
    R"({"smtp": {"enabled": false, "serverAddress": "mail.example.com", "serverPort": 25,
        "sourceEmailAddress": "gw@example.com", "username": "", "password": "", "maxNumberOfEntries": "100"}})";
// The one error text that both out-of-range ports, 0 and 65536, produce.
const char* const BAD_PORT = "[serverPort] is not a valid port. This field can be set to a value between 1 and 65535";

class SmtpSettings : public ::testing::Test {
protected:
    // Runs before each test and again before each table row, so every change is applied to STORED
    // and never to an earlier row's result.
    void SetUp() override { store(STORED); }
    // Writes the database file with mode 0600 and reloads the Database singleton. Because store
    // returns void, a failed ASSERT only leaves the helper: the test is marked failed but goes on.
    static void store(const std::string& json) {
        writeBoardFile("/var/config/db.json", json, 0600);
        ASSERT_TRUE(Database::instance().reload());
    }
    // Read back through the singleton, so it shows what edit saved rather than a copy held by the
    // test.
    static Json::Value stored() { return Database::instance().getRoot()["smtp"]; }
    // Sends the change as an admin to the "smtp" collection. request carries options such as
    // apply, and defaults to an empty object.
    const Response& put(const std::string& data, const std::string& request = "{}") {
        return controller.edit(UserRole::admin(), "smtp", parseJson(data), parseJson(request));
    }
    SmtpController controller;
};

TEST_F(SmtpSettings, ChangesAreCheckedInOrderAndARefusalChangesNothing) {
    // One character over the 250 limit. The accepted row uses exactly 250, which shows the bound
    // is inclusive.
    const std::string longText(251, 'a');
    const struct {
        std::string data;
        int code;
        std::string error;  // "" when accepted
    } cases[] = {
        // A value of another type than the stored one is refused by the merge.
        {R"({"enabled": "yes"})", 400, "[enabled] value type mismatch [BOOL] to [STRING]"},
        {R"({"serverAddress": "mail server"})", 400, "[serverAddress] is not a valid ip address or domain name"},
        {R"({"serverAddress": "-mail.example.com"})", 400, "[serverAddress] is not a valid ip address or domain name"},
        {R"({"serverPort": 0})", 400, BAD_PORT},
        {R"({"serverPort": 65536})", 400, BAD_PORT},
        // The first failing check decides.
        {R"({"serverAddress": "bad host", "serverPort": 0})", 400, "[serverAddress] is not a valid ip address or domain name"},
        {R"({"sourceEmailAddress": ")" + longText + R"("})", 400,
         "[sourceEmailAddress] can be a maximum of 250 characters"},
        {R"({"password": ")" + longText + R"("})", 400, "[password] can be a maximum of 250 characters"},
        {R"({"newKey": 1})", 400, "[newKey] property is not set"},
        {R"([{"enabled": true}])", 400, "The smtp settings must be a JSON object"},
        {R"("text")", 400, "The smtp settings must be a JSON object"},
        {R"({"serverAddress": "10.1.2.3", "serverPort": 587, "enabled": true, "maxNumberOfEntries": "50",
             "sourceEmailAddress": ")" + std::string(250, 'b') + R"("})", 200, ""},
        {R"({"serverAddress": "relay-1.example.org", "serverPort": 65535})", 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        SetUp();
        const Json::Value before = stored();
        const Response& answer = put(c.data);
        EXPECT_EQ(c.code, answer.getCode());
        // A refused change must leave the whole stored collection byte-for-byte as it was,
        // compared in compact form with the snapshot taken before the call.
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer.getErrorText());
            EXPECT_EQ(compactJson(before), compactJson(stored()));
            continue;
        }
        // An accepted change is expected to overwrite exactly the members it sends. For example,
        // the last row sets serverAddress and serverPort and keeps the other five stored values.
        Json::Value expected = before;
        const Json::Value data = parseJson(c.data);
        for (const std::string& key : data.getMemberNames()) expected[key] = data[key];
        EXPECT_EQ(compactJson(expected), compactJson(stored()));
    }
}

TEST_F(SmtpSettings, TheEntryCountIsTextAndEveryCheckedMemberMustBeStored) {
    // A number where the stored value is a text is refused, whatever says so.
    const Response& number = put(R"({"maxNumberOfEntries": 100})");
    EXPECT_EQ(400, number.getCode());
    EXPECT_EQ("[maxNumberOfEntries] must be a string", number.getErrorText());
    EXPECT_EQ("100", stored()["maxNumberOfEntries"].asString());

    // A stored collection without a member the checks need cannot be saved.
    store(R"({"smtp": {"enabled": false, "serverAddress": "mail.example.com", "serverPort": 25,
              "sourceEmailAddress": "", "password": "", "maxNumberOfEntries": "1"}})");
    const Response& missing = put(R"({"enabled": true})");
    EXPECT_EQ(400, missing.getCode());
    EXPECT_EQ("[username] property is not set", missing.getErrorText());
    EXPECT_FALSE(stored()["enabled"].asBool());
}

TEST_F(SmtpSettings, ApplyNowRestartsTheServiceAfterASavedChangeAndThePasswordIsNeverLogged) {
    // Clears earlier recordings so the wait below sees only this test's restart.
    NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
    // Replaces the smtp init script with a tool that records the arguments it is called with.
    NRV::Testing::installRecordingTool("/etc/init.d/smtp");
    LogCapture log;
    // This refused change also asks to apply now. The single "restart" line expected below shows
    // that only the saved change restarted the service.
    EXPECT_EQ(400, put(R"({"serverPort": 0, "password": "Relay-Secret-1"})", R"({"apply": "now"})").getCode());
    EXPECT_EQ(200, put(R"({"enabled": true, "password": "Relay-Secret-2"})", R"({"apply": "now"})").getCode());
    EXPECT_EQ("Relay-Secret-2", stored()["password"].asString());
    EXPECT_TRUE(log.contains("[SMTP] Applying smtp configurations NOW!"));
    // The restart runs in the background: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The restart runs in the background, so this polls every 20 ms for up to 30 seconds.
    while (recordedCalls("smtp").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("restart\n", recordedCalls("smtp"));
    // Neither password, the refused one nor the saved one, may appear anywhere in the captured
    // log.
    EXPECT_EQ(std::string::npos, log.text().find("Relay-Secret"));
}

}  // namespace
