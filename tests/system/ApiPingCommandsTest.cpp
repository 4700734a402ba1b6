// The ping commands through lighttpd and apiserver: "ping" hands its five
// arguments to ping_notify in the background (a stand-in that holds the
// lock while it runs), and the continuous ping starts and stops through its
// init script's stand-in.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiPingCommandsCases {

using namespace NRV::Testing;

using Argv = std::vector<std::string>;

const char* const PING_LOCK = "/var/lock/ping_notify.lock";

class ApiPingCommands : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // A recorded call, a leftover lock or a switch such as "hang" or "exit" from an earlier
        // test would skew the counts and answers of this one.
        for (const char* path : {"/calls/ping_notify.argv", "/calls/continuous-ping.argv", PING_LOCK,
                                 "/fixtures/ping_notify", "/fixtures/continuous-ping"})
            removeBoardPath(path);
    }
    void TearDown() override {
        removeBoardPath("/fixtures/ping_notify");
        removeBoardPath(PING_LOCK);
    }
    Json::Value post(const std::string& word, const std::string& body) {
        return send("POST", "command/" + word, body).envelope;
    }
    // An empty error skips the message check, so cases without a fixed message test only the code.
    static void expectAnswer(const Json::Value& envelope, int code, const std::string& error) {
        EXPECT_EQ(code, envelope["code"].asInt()) << envelope.toStyledString();
        if (!error.empty()) {
            EXPECT_EQ(error, envelope["error"].asString());
        }
    }
    // The calls of ping_notify once it has made `count` of them and let go
    // of its lock.
    std::vector<Argv> pingNotifyCalls(std::size_t count) {
        // Both waits are needed: ping_notify runs in the background and can reach `count` calls
        // while it still holds its lock, and a post made before the lock goes would be refused.
        EXPECT_TRUE(waitFor([&] { return recordedArgv("ping_notify").size() >= count; }, 30000));
        EXPECT_TRUE(waitFor([] { return !NRV::System::fileExists(mapIntoRoot(PING_LOCK)); }, 30000));
        return recordedArgv("ping_notify");
    }
};

// Every body is refused with 400 before ping_notify starts; a missing or empty ip, a bad host or
// interface and a count of -1 are checked by code only.
TEST_F(ApiPingCommands, PingChecksItsMembersInOrder) {
    const struct {
        const char* body;
        const char* error;  // "" to check the code only
    } cases[] = {
        {"[1]", "Data must be an object"},
        {R"({"interface": "ANY", "count": 1, "size": 56, "doNotFragment": false})", ""},
        {R"({"ip": "", "interface": "ANY", "count": 1, "size": 56, "doNotFragment": false})", ""},
        {R"({"ip": "no;such host", "interface": "ANY", "count": 1, "size": 56, "doNotFragment": false})", ""},
        {R"({"ip": "127.0.0.1", "interface": "a b", "count": 1, "size": 56, "doNotFragment": false})", ""},
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": 0, "size": 56, "doNotFragment": false})",
         "[count] is not valid. Range is 1 - 120."},
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": 121, "size": 56, "doNotFragment": false})",
         "[count] is not valid. Range is 1 - 120."},
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": -1, "size": 56, "doNotFragment": false})", ""},
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": 1, "size": 65508, "doNotFragment": false})",
         "[size] is not valid. Range is 0 - 65507."},
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": 1, "size": 56})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expectAnswer(post("ping", c.body), 400, c.error);
    }
    // An empty argv file shows that none of the refusals started the tool.
    EXPECT_EQ("", readBoardFile("/calls/ping_notify.argv"));
    // The last refusal names the boolean.
    EXPECT_EQ(0u, post("ping", R"({"ip": "127.0.0.1", "interface": "ANY", "count": 1, "size": 56})")["error"]
                      .asString()
                      .find("[doNotFragment]"));
}

TEST_F(ApiPingCommands, PingNotifyGetsFiveArgumentsAndOneRunsAtATime) {
    // Interface ANY gives an empty fourth argument, LAN and ETH0 both become br0, and eth1 is
    // passed on as given.
    const struct {
        const char* body;
        Argv argv;
    } cases[] = {
        {R"({"ip": "127.0.0.1", "interface": "ANY", "count": 120, "size": 65507, "doNotFragment": true})",
         {"127.0.0.1", "120", "65507", "", "true"}},
        {R"({"ip": "localhost", "interface": "LAN", "count": 1, "size": 0, "doNotFragment": false})",
         {"localhost", "1", "0", "br0", "false"}},
        // Port eth0 belongs to the bridge br0 in the default settings.
        {R"({"ip": "127.0.0.1", "interface": "ETH0", "count": 3, "size": 56, "doNotFragment": false})",
         {"127.0.0.1", "3", "56", "br0", "false"}},
        {R"({"ip": "127.0.0.1", "interface": "eth1", "count": 3, "size": 56, "doNotFragment": false})",
         {"127.0.0.1", "3", "56", "eth1", "false"}},
    };
    // recordedArgv accumulates over the whole test, so `calls` holds the expected total; for
    // example, the third case waits for 3 recorded calls and compares the last one.
    std::size_t calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expectAnswer(post("ping", c.body), 200, "");
        const std::vector<Argv> recorded = pingNotifyCalls(++calls);
        ASSERT_EQ(calls, recorded.size());
        EXPECT_EQ(c.argv, recorded.back());
    }

    // While a ping runs (the tool holds its lock) another one is refused.
    writeBoardFile("/fixtures/ping_notify/hang", "");
    const std::string body = R"({"ip": "127.0.0.1", "interface": "ANY", "count": 1, "size": 56, "doNotFragment": false})";
    expectAnswer(post("ping", body), 200, "");
    ASSERT_TRUE(waitFor([] { return NRV::System::fileExists(mapIntoRoot(PING_LOCK)); }, 30000));
    expectAnswer(post("ping", body), 400, "Ping is already running");
    // Without the hang switch, the held run finishes and records one more call; a further post
    // then succeeds once the lock is gone.
    removeBoardPath("/fixtures/ping_notify/hang");
    EXPECT_EQ(calls + 1, pingNotifyCalls(calls + 1).size());
    expectAnswer(post("ping", body), 200, "");
    EXPECT_EQ(calls + 2, pingNotifyCalls(calls + 2).size());
}

TEST_F(ApiPingCommands, ContinuousPingStartsAndStopsThroughItsScript) {
    expectAnswer(post("continuous_ping_start", R"({"ip": "127.0.0.1", "interface": "ANY"})"), 200, "");
    expectAnswer(post("continuous_ping_start", R"({"ip": "example.com", "interface": "ETH0", "packetSize": 65507,
                                                   "doNotFragment": true})"),
                 200, "");
    // packetSize has the same range as size; a non-boolean doNotFragment and a missing ip are
    // refused without a fixed message being checked.
    expectAnswer(post("continuous_ping_start", R"({"ip": "127.0.0.1", "interface": "ANY", "packetSize": 65508})"),
                 400, "[packetSize] is not valid. Range is 0 - 65507.");
    expectAnswer(post("continuous_ping_start", R"({"ip": "127.0.0.1", "interface": "ANY", "doNotFragment": 1})"),
                 400, "");
    expectAnswer(post("continuous_ping_start", R"({"interface": "ANY"})"), 400, "");
    expectAnswer(post("continuous_ping_start", "[]"), 400, "Data must be an object");

    // The text of the stop fixture comes back as the summary, ending in a newline.
    writeBoardFile("/fixtures/continuous-ping/stop", "Stopped after 42 pings");
    const Json::Value stopped = post("continuous_ping_stop", "");
    expectAnswer(stopped, 200, "");
    EXPECT_EQ("Stopped after 42 pings\n", stopped["result"]["summary"].asString());

    // Each start passes ip, interface, packet size and doNotFragment, empty where the member was
    // left out; ETH0 again becomes br0. The refused starts leave no call.
    const std::vector<Argv> expected = {{"start", "127.0.0.1", "", "", ""},
                                        {"start", "example.com", "br0", "65507", "true"},
                                        {"stop"}};
    std::vector<Argv> calls;
    // Calls whose only argument is "status" are dropped, so only the starts and stops are
    // compared.
    for (const Argv& call : recordedArgv("continuous-ping"))
        if (call != Argv{"status"}) calls.push_back(call);
    EXPECT_EQ(expected, calls);

    writeBoardFile("/fixtures/continuous-ping/exit", "1\n");
    expectAnswer(post("continuous_ping_start", R"({"ip": "127.0.0.1", "interface": "ANY"})"), 400,
                 "Failed to start continuous ping");
    expectAnswer(post("continuous_ping_stop", ""), 400, "Failed to stop continuous ping");
    removeBoardPath("/fixtures/continuous-ping");
}

}  // namespace ApiPingCommandsCases
}  // namespace
