// A newcomer's first device on the local gateway, the way the README tells
// it: scripts/run starts everything in a root of its own, the administrator
// logs in over HTTP, adds an OTAA device with its key through the API and
// the allow-list, applies, and the device's join through a packet forwarder
// is accepted under its own key, with the RX2 datarate scripts/run was given.
// The same for a key the gateway generates.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LocalRun.h"
#include "Lora/CypherKey.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace LocalRunFirstDeviceCases {

using TestJson::compact;
using namespace NRV::Testing;

const char* const PASSWORD = "First-device1";
const char* const REMOTE = "127.0.0.3";
const uint64_t GATEWAY_EUI = 0x0080000000a0f1d5ull;
const uint8_t PULL_RESP = 3;
// Not the region's default (DR0), so that the join accept shows it came through.
const unsigned RX2_DATARATE = 3;

class LocalRunFirstDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const LocalRunPorts runPorts = freeLocalRunPorts();
        ports = runPorts.radio;
        httpPort = runPorts.http;
        run = startLocalRun("run", runPorts,
                            {{"ADMIN_PASSWORD", PASSWORD}, {"LORA_RX2_DATARATE", std::to_string(RX2_DATARATE)}});
        ASSERT_TRUE(waitUntilRunning(*run, runPorts));
        logIn();
    }

    void TearDown() override {
        // scripts/run stops what it started; should it have been killed, the
        // daemons under init scripts are stopped here all the same.
        if (run) run->stop(60000);
        stopLocalRunDaemons();
    }

    void logIn() {
        Json::Value body;
        body["username"] = "admin";
        body["password"] = PASSWORD;
        const ApiReply answer = send("POST", "login", compact(body));
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        const auto cookie = answer.reply.headers.find("set-cookie");
        ASSERT_NE(answer.reply.headers.end(), cookie);
        token = cookie->second.substr(std::string("token=").size());
        token = token.substr(0, token.find(';'));
    }

    ApiReply send(const std::string& method, const std::string& path, const std::string& body = "") {
        HttpRequest request;
        request.method = method;
        request.url = "http://127.0.0.1:" + std::to_string(httpPort) + "/api/" + path;
        request.body = body;
        request.sourceAddress = REMOTE;
        if (!body.empty()) request.headers.push_back("Content-Type: application/json");
        if (!token.empty()) request.headers.push_back("Cookie: token=" + token);
        return apiRequest(request);
    }

    // The user's steps for one device: add it with its key, put it on the
    // enabled allow-list, save and apply; returns once the apply has ended.
    void addAndApply(const OtaaDevice& device) {
        Json::Value entry;
        entry["deveui"] = device.devEui;
        entry["appeui"] = device.joinEui;
        entry["appkey"] = device.appKey.text();
        entry["class"] = "A";
        const ApiReply added = send("POST", "lora/devices", compact(entry));
        ASSERT_EQ(200, added.reply.status) << added.reply.body;

        Json::Value allowList = send("GET", "loraNetwork/whitelist").envelope["result"];
        allowList["enabled"] = true;
        allowList["devices"].append(entry);
        const ApiReply listed = send("PUT", "loraNetwork/whitelist", compact(allowList));
        ASSERT_EQ(200, listed.reply.status) << listed.reply.body;

        const std::size_t appliesBefore = countApplies();
        const ApiReply applied = send("POST", "command/save_apply", "{}");
        ASSERT_EQ(200, applied.reply.status) << applied.reply.body;
        ASSERT_TRUE(waitFor([&] { return countApplies() > appliesBefore; }, 60000))
            << readBoardFile("/var/log/apply_changes.log");
        // The restarted network server's packet loop answers, and knows
        // where this gateway's downlinks go.
        ASSERT_EQ(4u, uplinks.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}"), 30000).size())
            << radiocoreLog();
        ASSERT_TRUE(downlinks.pull(ports.downstream, GATEWAY_EUI)) << radiocoreLog();
    }

    static std::size_t countApplies() {
        return countLines(stripStamps(readBoardFile("/var/log/apply_changes.log")), "apply done");
    }

    // The apply log's lines without their time stamps.
    static std::string stripStamps(const std::string& log) {
        std::string lines;
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            const std::size_t blank = line.find(' ');
            lines += (blank == std::string::npos ? line : line.substr(blank + 1)) + "\n";
            start = end + 1;
        }
        return lines;
    }

    // Sends join requests as the device does until one is accepted under
    // its key. Right after a start the gateway's air-time budget is still
    // empty and accepts wait (the README says so), hence the retries.
    ::testing::AssertionResult joins(const OtaaDevice& device, JoinedSession& session) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        uint16_t token = 0x2000;
        for (uint16_t devNonce = 1; std::chrono::steady_clock::now() < deadline; ++devNonce) {
            const std::string rxpk = rxpkJson(joinRequestFrame(device, devNonce), 9.5, 1000000u * devNonce);
            const std::vector<uint8_t> datagram =
                forwarderDatagram(0, ++token, GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}");
            if (!uplinks.send(ports.upstream, datagram)) return ::testing::AssertionFailure() << "cannot send";
            // The accept comes after the join delay (5 s on a public network)
            // or a second later in the second window.
            const bool accepted = waitFor(
                [&] {
                    const std::string answer = downlinks.receive();
                    if (answer.size() <= 4 || answer[3] != PULL_RESP) return false;
                    const Json::Value txpk = parseJsonBody(answer.substr(4))["txpk"];
                    return acceptJoin(device, devNonce, fromBase64(txpk["data"].asString()), session);
                },
                8000);
            if (accepted) return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no join accept within 120 s\n" << radiocoreLog();
    }

    static std::string radiocoreLog() { return readBoardFile("/var/log/radiocore.log").substr(0, 20000); }

    RadiocorePorts ports;
    int httpPort = 0;
    std::unique_ptr<Process> run;
    std::string token;
    ForwarderSocket uplinks;
    ForwarderSocket downlinks;
};

TEST_F(LocalRunFirstDevice, ADeviceAddedThroughTheApiJoinsAfterApplyWithItsOwnOrAGeneratedKey) {
    const OtaaDevice own = otaaDevice(7);
    ASSERT_NO_FATAL_FAILURE(addAndApply(own));
    // The allow-list the API saved is the one the network server now runs.
    const Json::Value written = parseJsonBody(readBoardFile("/etc/radiocore/radiocore.conf"));
    EXPECT_TRUE(written["whitelist"]["enabled"].asBool());
    EXPECT_EQ(own.devEui, written["whitelist"]["devices"][0]["deveui"].asString());
    JoinedSession session;
    EXPECT_TRUE(joins(own, session));
    EXPECT_EQ(RX2_DATARATE, session.downlinkSettings & 0x0Fu);

    // A zero-touch key from the gateway's own base key and salt.
    OtaaDevice generated = otaaDevice(8);
    Json::Value euis;
    euis["deveui"] = generated.devEui;
    euis["appeui"] = generated.joinEui;
    const ApiReply keygen = send("POST", "lora/keygen", compact(euis));
    ASSERT_EQ(200, keygen.reply.status) << keygen.reply.body;
    const std::string key = keygen.envelope["result"]["data"]["appkey"].asString();
    ASSERT_EQ(32u, key.size()) << keygen.reply.body;
    generated.appKey = Lora::CypherKey(key);
    ASSERT_NO_FATAL_FAILURE(addAndApply(generated));
    EXPECT_TRUE(joins(generated, session));
}

}  // namespace LocalRunFirstDeviceCases
}  // namespace
