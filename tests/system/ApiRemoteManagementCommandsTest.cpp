// Call-home, the device-management client's check-in and the boot loader's
// password and console through lighttpd and apiserver, logged in. The
// client is a process of the test that records the signal it gets; the
// boot-loader tools are the root's stand-ins.

#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "QueuedSms.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiRemoteManagementCommandsCases {

using namespace NRV::Testing;

// Upper bound, in milliseconds, on each wait for a file or a recorded signal.
const int WAIT_MS = 20000;
// The pid file the check-in reads to find the client.
const char* const PID_FILE = "/var/run/vantrod.pid";

class ApiRemoteManagementCommands : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        // Copies the shipped defaults of the three collections into db.json, so remote management
        // starts as the shipped default has it.
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        for (const char* collection : {"callHome", "remoteManagement", "sms"})
            configuration[collection] = shipped[collection];
        // SMS is switched on so the SMS check-in's replies reach the outbox.
        configuration["sms"]["enabled"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/fixtures/cellctl/imei", "353456789012345\n");
        // Clears files an earlier run may have left, so no leftover can satisfy an expectation.
        for (const char* path : {PID_FILE, "/var/config/sms", "/calls/vantrod.signal", "/calls/u-boot.log",
                                 "/calls/u-boot.setenv.exit", "/calls/nrv-ubpasswd.log"})
            removeBoardPath(path);
    }

    ApiReply post(const std::string& word, const std::string& body = "") {
        return send("POST", "command/" + word, body);
    }

    // Checks the HTTP status, unlike the envelope code that LoggedInApi-based helpers in other
    // tests compare.
    void expectRefusal(const ApiReply& answer, int code, const std::string& text) {
        EXPECT_EQ(code, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(text, answer.envelope["error"].asString());
    }

    // Reads db.json to show a change was saved and not only served.
    static Json::Value saved() { return parseJsonBody(readBoardFile("/var/config/db.json")); }

    // The message texts waiting in the SMS outbox, oldest first.
    static std::vector<std::string> outbox() {
        std::vector<std::string> messages;
        for (const Json::Value& message : queuedSms()) messages.push_back(message["message"].asString());
        return messages;
    }
};

TEST_F(ApiRemoteManagementCommands, CallHomeIsSwitchedAndSaved) {
    // Enable runs before disable, so each step's value differs from the one before it.
    for (const bool on : {true, false}) {
        const ApiReply answer = post(on ? "call_home_enable" : "call_home_disable");
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(on, send("GET", "callHome/enabled").envelope["result"].asBool());
        EXPECT_EQ(on, saved()["callHome"]["enabled"].asBool());
    }
}

TEST_F(ApiRemoteManagementCommands, CheckInSignalsOnlyTheClientNamedByItsPidFile) {
    expectRefusal(post("checkin_to_fleetora"), 400, "Remote Management is not enabled");
    ASSERT_EQ(200, send("PUT", "remoteManagement", R"({"enabled": true})").reply.status);

    expectRefusal(post("checkin_to_fleetora"), 400, "Failed to read vantrod pid file");
    // Text that is no process id is never run.
    writeBoardFile(PID_FILE, "1; touch " + NRV::Paths::map("/calls/injected") + "\n");
    expectRefusal(post("checkin_to_fleetora"), 500, "Failed to send SIGUSR1 to vantrod");
    EXPECT_EQ("", readBoardFile("/calls/injected"));

    // The record path is shell-quoted because it is spliced into the sh -c script below.
    const std::string record = NRV::System::shellQuote(NRV::Paths::map("/calls/vantrod.signal"));
    // The client appends USR1 to the record on each signal and touches the ready file once its
    // trap is set. It then loops so it stays alive.
    Process client("vantrod", {"/bin/sh", "-c",
                               "trap 'echo USR1 >> " + record + "' USR1; touch " + record + ".ready; "
                               "while :; do sleep 0.05; done"});
    // Waiting for the ready file ensures the trap is set; otherwise the signal's default action
    // would end the shell.
    ASSERT_TRUE(waitForFile(NRV::Paths::map("/calls/vantrod.signal.ready"), WAIT_MS));
    writeBoardFile(PID_FILE, std::to_string(client.pid()) + "\n");
    const ApiReply checkedIn = post("checkin_to_fleetora");
    EXPECT_EQ(200, checkedIn.reply.status) << checkedIn.reply.body;
    // Exactly one USR1 line is recorded, and the client still runs, so the signal was handled
    // rather than killing it.
    EXPECT_TRUE(waitFor([] { return readBoardFile("/calls/vantrod.signal") == "USR1\n"; }, WAIT_MS));
    EXPECT_TRUE(client.isRunning());
}

TEST_F(ApiRemoteManagementCommands, CheckInBySmsAlwaysReplies) {
    const std::string body = R"({"recipients": ["+15550100"]})";
    // Each refusal still queues an SMS reply, as the outbox below shows.
    expectRefusal(post("checkin_to_fleetora_sms", body), 400, "Remote Management is not enabled");
    ASSERT_EQ(200, send("PUT", "remoteManagement", R"({"enabled": true})").reply.status);
    expectRefusal(post("checkin_to_fleetora_sms", body), 400, "Failed to read vantrod pid file");

    const std::vector<std::string> messages = outbox();
    // The two refusals give two messages, oldest first.
    ASSERT_EQ(2u, messages.size());
    const std::string texts[] = {"Remote Management feature is disabled.\n",
                                 "Checkin failed. Cannot read vantrod pid file.\n"};
    for (std::size_t index = 0; index < 2; ++index) {
        // rfind from position 0 returns 0 only when the message starts with the text.
        EXPECT_EQ(0u, messages[index].rfind(texts[index], 0)) << messages[index];
        // The time stamp follows on the second line.
        EXPECT_GT(messages[index].size(), texts[index].size()) << messages[index];
    }
}

TEST_F(ApiRemoteManagementCommands, BootloaderLockTakesOnlyATextPassword) {
    // A number, a missing password and a 3-character text are refused, while the empty text is
    // accepted and the tool is called with -c.
    expectRefusal(post("bootloader_lock", R"({"password": 123456})"), 400, "Malformed request");
    expectRefusal(post("bootloader_lock", "{}"), 400, "Malformed request");
    expectRefusal(post("bootloader_lock", R"({"password": "abc"})"), 400,
                  "Invalid Bootloader Password. Bootloader Password must be between 6 and 24 characters long.");
    const ApiReply cleared = post("bootloader_lock", R"({"password": ""})");
    EXPECT_EQ(200, cleared.reply.status) << cleared.reply.body;
    EXPECT_NE(std::string::npos, recordedCalls("nrv-ubpasswd").find("-c\n")) << recordedCalls("nrv-ubpasswd");
}

TEST_F(ApiRemoteManagementCommands, BootloaderConsoleStopsAtTheFirstFailedSwitch) {
    expectRefusal(post("bootloader_console", R"({"silent": "true"})"), 400, "Malformed request");
    // A malformed body is refused before any u-boot call is made.
    EXPECT_EQ("", recordedCalls("u-boot"));

    // A setenv exit code of 1 makes the first switch fail.
    writeBoardFile("/calls/u-boot.setenv.exit", "1\n");
    expectRefusal(post("bootloader_console", R"({"silent": true, "access": false})"), 400,
                  "Failed to enable the debug console.");
    // No bootdelay call follows the failure, so the command stops at the first failed switch.
    EXPECT_EQ(std::string::npos, recordedCalls("u-boot").find("bootdelay")) << recordedCalls("u-boot");

    removeBoardPath("/calls/u-boot.setenv.exit");
    const ApiReply switched = post("bootloader_console", R"({"silent": true, "access": false})");
    EXPECT_EQ(200, switched.reply.status) << switched.reply.body;
    // Once the exit file is gone, both switches run and bootdelay is set.
    EXPECT_NE(std::string::npos, recordedCalls("u-boot").find("setenv bootdelay")) << recordedCalls("u-boot");
}

}  // namespace ApiRemoteManagementCommandsCases
}  // namespace
