// The SMS commands that act on the device, through lighttpd and apiserver:
// each reply is read back from the SMS outbox, and what the command did
// from the recording stand-ins (reboot, network-server init script) and the
// saved configuration. The SMS ping runs the real ping program against
// 127.0.0.1, through a wrapper in the root that records its arguments and
// shortens the interval between pings.
#include <json/json.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "QueuedSms.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiSmsActionsCases {

using namespace NRV::Testing;

using Argv = std::vector<std::string>;

// The remote management test looks for this exact text in db.json and checks that it is absent
// from the SMS reply and from the apiserver's output.
const char* const ACCOUNT_KEY = "0123abcd-4567-89ef-ABCD-0123456789ab";

// Each test starts from a root with SMS enabled in the saved configuration and with the ping,
// delayed_reboot and radiocore call logs removed, so the counts and contents the tests check hold
// only this test's calls.
class ApiSmsActions : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["sms"]["enabled"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/fixtures/cellctl/imei", "353456789012345\n");
        removeBoardPath("/var/config/sms");
        // Clearing the logs lets rebooted() demand exactly "3\n" and lets the ping test start its
        // count of calls at zero.
        for (const char* log : {"/calls/ping.argv", "/calls/delayed_reboot.log", "/calls/radiocore.log"})
            removeBoardPath(log);
        installRecordingTool("/etc/init.d/radiocore");
        // The wrapper appends its argument count and then each argument, each ended by a NUL byte,
        // to calls/ping.argv, then execs /usr/bin/ping with -i 0.2 in front. The recorded
        // arguments are the ones apiserver passed, without -i, which is why no expected option
        // list contains it; 20 pings then take about 4 s rather than the roughly 19 s of the
        // default 1 s interval.
        writeBoardFile("/usr/bin/ping",
                       "#!/bin/sh\n"
                       "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } >>\"$NRV_ROOT/calls/ping.argv\"\n"
                       "exec /usr/bin/ping -i 0.2 \"$@\"\n",
                       0755);
    }

    Json::Value post(const std::string& word, const std::string& args) {
        // The args text is spliced into the body as raw JSON, so callers pass a JSON array
        // literal. Only the envelope is returned, whose code and error or result the tests read.
        return send("POST", "command/" + word, R"({"recipients": ["5550100"], "args": )" + args + "}").envelope;
    }

    // The messages posted since the last call, oldest first, each without
    // the time stamp that must end it.
    std::vector<std::string> takeReplies() {
        std::vector<std::string> replies;
        // In ECMAScript regex [^] matches any character, newline included, so the greedy group
        // takes every line of a multi-line reply; regex_match needs the whole text, so the newline
        // and the minute-precision stamp must come last.
        static const std::regex stamped(R"(([^]*)\n\d{4}-\d\d-\d\d \d\d:\d\d)");
        for (const Json::Value& message : takeQueuedSms()) {
            const std::string text = message["message"].asString();
            std::smatch match;
            EXPECT_TRUE(std::regex_match(text, match, stamped)) << text;
            // When the match fails the smatch is left empty, so the check above records the
            // failure and the whole text is kept as the reply.
            replies.push_back(match.size() > 1 ? match[1].str() : text);
        }
        return replies;
    }

    static Json::Value saved(const char* collection) {
        // db.json is read again on each call, so it shows what apiserver saved after the last
        // command; a missing collection or field reads as null, whose asBool() is false.
        return parseJsonBody(readBoardFile("/var/config/db.json"))[collection];
    }
    static bool rebooted() {
        // Polls for up to 30000 ms until the delayed_reboot log is exactly "3\n"; a second
        // recorded reboot would no longer match, which is why the tests remove the log after each
        // reboot they check.
        return waitFor([] { return recordedCalls("delayed_reboot") == "3\n"; }, 30000);
    }
};

// All cases share one call log, which grows by one entry for each case that runs ping and stays
// the same for each refusal. The table shows a count of 25 sent as -c 20, while 0 and 256 fall
// back to -c 4, and eth0 turned into -I br0.
TEST_F(ApiSmsActions, SmsPingArgumentsCountsAndRefusals) {
    const struct {
        const char* args;
        int code;
        const char* reply;     // a pattern of the reply line
        Argv pingOptions;      // the options before the address; none when no ping runs
    } cases[] = {
        {R"(["127.0.0.1"])", 200,
         R"(127\.0\.0\.1 ping results:  Transmitted \(4\) Received \(4\) MIN/AVG/MAX \(\d+\.\d{3}/\d+\.\d{3}/\d+\.\d{3} ms\))",
         {"-v", "-s", "56", "-W", "10", "-c", "4"}},
        {R"(["25", "127.0.0.1"])", 200, R"(127\.0\.0\.1 ping results:  Transmitted \(20\) Received \(20\) .*)",
         {"-v", "-s", "56", "-W", "10", "-c", "20"}},
        {R"(["0", "127.0.0.1"])", 200, R"(.* Transmitted \(4\) .*)", {"-v", "-s", "56", "-W", "10", "-c", "4"}},
        {R"(["256", "127.0.0.1"])", 200, R"(.* Transmitted \(4\) .*)", {"-v", "-s", "56", "-W", "10", "-c", "4"}},
        // eth0 belongs to the bridge br0, which this machine lacks: the
        // ping's own complaint is the reply.
        {R"(["eth0", "5", "127.0.0.1"])", 200, R"(ERROR: [^]*br0[^]*)",
         {"-v", "-I", "br0", "-s", "56", "-W", "10", "-c", "5"}},
        {R"(["lan", "127.0.0.1"])", 400, "ERROR: lan is not valid interface", {}},
        {R"(["wifi", "127.0.0.1"])", 400, "ERROR: wifi is not available", {}},
        {R"(["cellular", "127.0.0.1"])", 400, "ERROR: cellular is not available", {}},
        {R"(["no;host"])", 400, "ERROR: no;host is not valid address", {}},
        {R"(["a", "b", "c", "d"])", 200, "ERROR: incorrect arguments number", {}},
        {R"([])", 200, "ERROR: incorrect arguments number", {}},
    };
    std::size_t pings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Json::Value answer = post("do_ping_through_sms", c.args);
        // Refused interfaces and addresses answer 400, but a wrong number of arguments still
        // answers 200 with an ERROR reply.
        EXPECT_EQ(c.code, answer["code"].asInt()) << answer.toStyledString();
        const std::vector<std::string> replies = takeReplies();
        ASSERT_EQ(1u, replies.size());
        EXPECT_TRUE(std::regex_match(replies[0], std::regex(c.reply))) << replies[0];
        if (c.code == 400) {
            // For a 400 answer the SMS is exactly the envelope's error text, with no prefix added.
            EXPECT_EQ(replies[0], answer["error"].asString());
        }
        const std::vector<Argv> calls = recordedArgv("ping");
        if (c.pingOptions.empty()) {
            EXPECT_EQ(pings, calls.size());
            continue;
        }
        // ASSERT stops the test when a case did not add exactly one call, since calls.back() would
        // then belong to another case.
        ASSERT_EQ(++pings, calls.size());
        Argv expected = c.pingOptions;
        expected.push_back("127.0.0.1");
        EXPECT_EQ(expected, calls.back());
        // Only a ping that ran and succeeded carries a result to compare; the eth0 case answers
        // 200 but its reply holds ERROR, so it is skipped.
        if (c.code == 200 && replies[0].find("ERROR") == std::string::npos) {
            EXPECT_EQ(answer["result"]["transmitted"], answer["result"]["received"]);
            EXPECT_EQ("127.0.0.1", answer["result"]["address"].asString());
        }
    }
}

TEST_F(ApiSmsActions, SendRestartAndNetworkServerRestart) {
    const Json::Value sent =
        send("POST", "command/sms_send", R"({"recipients": ["5550100"], "message": "hello there"})").envelope;
    EXPECT_EQ(200, sent["code"].asInt());
    const std::vector<Json::Value> queued = takeQueuedSms();
    ASSERT_EQ(1u, queued.size());
    const Json::Value& message = queued[0];
    // A plain sms_send message is queued as given, without the time stamp that command replies end
    // in, so it is read with takeQueuedSms() rather than takeReplies().
    EXPECT_EQ("hello there", message["message"].asString());

    // With the argument now the command answers 200 but queues no reply, and the later check for
    // exactly one recorded restart shows it restarted nothing either; only the call with no
    // arguments replies and restarts radiocore.
    EXPECT_EQ(200, post("lns_restart_sms", R"(["now"])")["code"].asInt());
    EXPECT_TRUE(takeReplies().empty());
    EXPECT_EQ(200, post("lns_restart_sms", "[]")["code"].asInt());
    EXPECT_EQ(std::vector<std::string>{"LoRa Services restarted"}, takeReplies());
    EXPECT_TRUE(waitFor([] { return recordedCalls("radiocore") == "restart\n"; }, 30000)) << recordedCalls("radiocore");

    EXPECT_EQ(200, post("sms_restart", "[]")["code"].asInt());
    EXPECT_EQ(std::vector<std::string>{"Executing reboot."}, takeReplies());
    EXPECT_TRUE(rebooted()) << recordedCalls("delayed_reboot");
}

TEST_F(ApiSmsActions, CellularSwitchSavesAndReboots) {
    // Neither an unknown action nor too many arguments do anything.
    for (const char* args : {R"(["start"])", R"([])", R"(["enable", "apn", "x"])"}) {
        EXPECT_EQ(200, post("set_cellular_through_sms", args)["code"].asInt()) << args;
    }
    EXPECT_TRUE(takeReplies().empty());

    // A value the settings refuse is told, and nothing is saved or rebooted.
    const Json::Value refused = post("set_cellular_through_sms", R"(["enable", ")" + std::string(300, 'a') + R"("])");
    EXPECT_EQ(400, refused["code"].asInt()) << refused.toStyledString();
    const std::vector<std::string> refusal = takeReplies();
    ASSERT_EQ(1u, refusal.size());
    EXPECT_EQ("ERROR: " + refused["error"].asString(), refusal[0]);
    EXPECT_FALSE(saved("ppp")["enabled"].asBool());

    EXPECT_EQ(200, post("set_cellular_through_sms", R"(["enable", "internet.example"])")["code"].asInt());
    EXPECT_EQ(std::vector<std::string>{"Cellular connection has been enabled and APN \"internet.example\" has been "
                                       "set. The device is rebooting now."},
              takeReplies());
    // Enabling saves ppp.enabled and the APN under ppp.modem.apnString; disabling below leaves
    // that APN as it was.
    EXPECT_TRUE(saved("ppp")["enabled"].asBool());
    EXPECT_EQ("internet.example", saved("ppp")["modem"]["apnString"].asString());
    EXPECT_TRUE(rebooted()) << recordedCalls("delayed_reboot");
    // The log is removed so the next rebooted() sees only the reboot the disable command causes.
    removeBoardPath("/calls/delayed_reboot.log");

    EXPECT_EQ(200, post("set_cellular_through_sms", R"(["disable"])")["code"].asInt());
    EXPECT_EQ(std::vector<std::string>{"Cellular connection has been disabled. The device is rebooting now."},
              takeReplies());
    EXPECT_FALSE(saved("ppp")["enabled"].asBool());
    EXPECT_EQ("internet.example", saved("ppp")["modem"]["apnString"].asString());
    EXPECT_TRUE(rebooted()) << recordedCalls("delayed_reboot");
}

TEST_F(ApiSmsActions, RemoteManagementSwitchNeedsAValidKeyToEnable) {
    const std::string key = ACCOUNT_KEY;
    // Each of these does nothing: a malformed key, no key, the unknown action on, and a disable
    // with one argument too many.
    for (const std::string& args : {std::string(R"(["enable", "not-a-key"])"), std::string(R"(["enable"])"), R"(["on", ")" + key + R"("])",
                                    R"(["disable", ")" + key + R"(", "x"])"}) {
        EXPECT_EQ(200, post("set_rm_through_sms", args)["code"].asInt()) << args;
    }
    EXPECT_TRUE(takeReplies().empty());

    // Disable takes any second argument, even one that is not a key, and clears the saved account
    // key to the empty string.
    EXPECT_EQ(200, post("set_rm_through_sms", R"(["disable", "not-a-key"])")["code"].asInt());
    EXPECT_EQ(std::vector<std::string>{"Remote management has been disabled. The device is rebooting now."},
              takeReplies());
    EXPECT_EQ("", saved("remoteManagement")["accountKey"].asString());
    EXPECT_TRUE(rebooted()) << recordedCalls("delayed_reboot");
    removeBoardPath("/calls/delayed_reboot.log");

    const Json::Value enabled = post("set_rm_through_sms", R"(["enable", ")" + key + R"("])");
    const std::vector<std::string> replies = takeReplies();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(200, enabled["code"].asInt()) << enabled.toStyledString();
    // The key is stored, but neither the reply nor the log shows it.
    EXPECT_TRUE(std::regex_match(replies[0], std::regex("Remote management has been enabled and account key "
                                                        "[^ ]+ has been set\\. The device is rebooting now\\.")))
        << replies[0];
    EXPECT_EQ(std::string::npos, replies[0].find(key));
    EXPECT_TRUE(saved("remoteManagement")["enabled"].asBool());
    EXPECT_EQ(key, saved("remoteManagement")["accountKey"].asString());
    EXPECT_TRUE(rebooted()) << recordedCalls("delayed_reboot");
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find(key));
}

}  // namespace ApiSmsActionsCases
}  // namespace
