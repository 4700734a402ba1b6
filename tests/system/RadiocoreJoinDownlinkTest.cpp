// radiocore end to end for joins and downlinks: a packet forwarder played
// over UDP (uplinks on one socket, the pull and its responses on another),
// an application on a real broker, and end devices that check every join
// accept and downlink with their own keys.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "Lora/EUI.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"

namespace {
namespace RadiocoreJoinDownlinkCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a05678ull;
const int EVENT_TIMEOUT_MS = 15000;
const int DEBUG_LEVEL = 50;
// Unlike the RX1 delay (1 s by default), so that the two cannot be mixed up.
const unsigned JOIN_DELAY_S = 2;
const uint64_t SECOND_US = 1000000;
const uint8_t PULL_RESP = 3;
using Clock = std::chrono::steady_clock;
// When a class A device has stopped listening after its uplink: RX1 opens
// after the RX1 delay (1 s), RX2 a second later; a frame is shorter than this.
const std::chrono::milliseconds AIR_TIME(100);
const std::chrono::milliseconds RX1_CLOSES = std::chrono::seconds(1) + AIR_TIME;
const std::chrono::milliseconds RX2_CLOSES = std::chrono::seconds(2) + AIR_TIME;
const uint8_t UNCONFIRMED_DOWN = 0x60;
const uint8_t CONFIRMED_DOWN = 0xA0;

Json::Value parse(const std::string& text) { return parseJsonBody(text); }

std::string base64(const std::string& text) {
    return base64Encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true);
}

std::string hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string euiText(const std::string& hex) { return Lora::EUI(hex).text(); }

// Each test runs radiocore in a root of its own: no database, DevNonces or
// log of another test in the same program reach it.
class RadiocoreJoinDownlinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = createNestedRoot("radiocore-join");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/#"));
        ASSERT_TRUE(application.start(broker.port()));
        ports = freeRadiocorePorts(broker.port());
    }

    // The listed device may join. Budgets grow from nothing once a gateway
    // is heard, so air time is left out unless a test is about it.
    Json::Value settings() const {
        Json::Value configuration = parse(radiocoreConfiguration(ports, DEBUG_LEVEL));
        configuration["lora"]["joinDelay"] = JOIN_DELAY_S;
        configuration["whitelist"] = allowList({listed});
        configuration["test"]["disableDutyCycle"] = true;
        return configuration;
    }

    void startRadiocore(const Json::Value& configuration) {
        writeFileInRoot(root, CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
        radiocore.reset(
            new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH},
                        {{"NRV_ROOT", root}}));
        // The first acknowledgement tells that the receive loop runs.
        ASSERT_EQ(4u, uplinks.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        // The pull tells radiocore where this gateway's downlinks go.
        ASSERT_TRUE(downlinks.pull(ports.downstream, GATEWAY_EUI)) << log();
    }

    // The gateway's microsecond counter, which starts at 1 s.
    uint64_t gatewayTime() const {
        return SECOND_US +
               static_cast<uint64_t>(
                   std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_gatewayStart).count());
    }

    // Sends `frame` as heard now in one PUSH_DATA and waits for its
    // acknowledgement (the token tells it from late answers to the start-up
    // probes). The frame's tmst, 0 when no acknowledgement came.
    uint64_t push(const std::vector<uint8_t>& frame) {
        const uint16_t token = ++m_token;
        const uint64_t tmst = gatewayTime();
        const std::string rxpk = rxpkJson(frame, 9.5, tmst);
        if (!uplinks.send(ports.upstream, forwarderDatagram(0, token, GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}")))
            return 0;
        const std::string acknowledgement{2, static_cast<char>(token >> 8), static_cast<char>(token & 0xFF), 1};
        return waitFor([&] { return uplinks.receive() == acknowledgement; }, EVENT_TIMEOUT_MS) ? tmst : 0;
    }

    // A class A device sends again only once the receive windows of its last
    // uplink have closed. The frame's tmst, 0 when it was not acknowledged.
    uint64_t sendUplink(const std::vector<uint8_t>& frame) {
        waitUntilWindowsClose();
        const uint64_t tmst = push(frame);
        m_lastUplink = Clock::now();
        m_windowsClose = m_lastUplink + RX2_CLOSES;
        return tmst;
    }

    uint64_t sendUplink(const JoinedSession& session, uint32_t frameCounter, const std::string& payload,
                        bool confirmed = false, bool acknowledge = false) {
        return sendUplink(sessionUplink(session, frameCounter, 5, payload, confirmed, acknowledge));
    }

    void holdUplinksFor(std::chrono::milliseconds pause) { m_windowsClose = Clock::now() + pause; }

    void waitUntilWindowsClose() const { std::this_thread::sleep_until(m_windowsClose); }

    // Keeps the txpk of every PULL_RESP that has arrived.
    void receivePullResponses() {
        for (std::string datagram = downlinks.receive(); !datagram.empty(); datagram = downlinks.receive()) {
            if (datagram.size() <= 4 || datagram[3] != PULL_RESP) continue;
            // The version of the gateway's pull, and token 0.
            EXPECT_EQ(std::string({2, 0, 0, PULL_RESP}), datagram.substr(0, 4));
            txpks.push_back(parse(datagram.substr(4))["txpk"]);
        }
    }

    // The txpk sent for gateway time `tmst`; null when none came in time.
    Json::Value txpkAt(uint64_t tmst) {
        Json::Value found;
        waitFor(
            [&] {
                receivePullResponses();
                for (const Json::Value& txpk : txpks)
                    if (txpk["tmst"].asUInt64() == tmst) found = txpk;
                return !found.isNull();
            },
            EVENT_TIMEOUT_MS);
        return found;
    }

    // The downlink in RX1 of the uplink sent at `tmst`, read by the device,
    // which then stops listening.
    ::testing::AssertionResult receiveInRx1(const JoinedSession& session, uint64_t tmst, Downlink& downlink) {
        const Json::Value txpk = txpkAt(tmst + SECOND_US);
        if (txpk.isNull()) return ::testing::AssertionFailure() << "nothing sent in RX1 of the uplink at " << tmst;
        m_windowsClose = m_lastUplink + RX1_CLOSES;
        // RX1 is the uplink's channel and datarate.
        EXPECT_EQ(868.1, txpk["freq"].asDouble());
        EXPECT_EQ("SF7BW125", txpk["datr"].asString());
        if (!readDownlink(session, fromBase64(txpk["data"].asString()), downlink))
            return ::testing::AssertionFailure() << "the device cannot read " << txpk.toStyledString();
        if (downlink.devAddr != session.devAddr) return ::testing::AssertionFailure() << "sent to another address";
        return ::testing::AssertionSuccess();
    }

    // Joins `device`; its accept must come in the first join window as a
    // frame the device can read.
    ::testing::AssertionResult join(const OtaaDevice& device, uint16_t devNonce, JoinedSession& session) {
        const uint64_t tmst = push(joinRequestFrame(device, devNonce));
        if (tmst == 0) return ::testing::AssertionFailure() << "no PUSH_ACK";
        holdUplinksFor(std::chrono::seconds(JOIN_DELAY_S) + AIR_TIME);
        const Json::Value txpk = txpkAt(tmst + JOIN_DELAY_S * SECOND_US);
        if (txpk.isNull()) return ::testing::AssertionFailure() << "no join accept at the join delay";
        EXPECT_EQ(868.1, txpk["freq"].asDouble());
        EXPECT_EQ("SF7BW125", txpk["datr"].asString());
        EXPECT_TRUE(txpk["ipol"].asBool());
        EXPECT_FALSE(txpk.isMember("imme"));
        const std::vector<uint8_t> frame = fromBase64(txpk["data"].asString());
        EXPECT_EQ(frame.size(), txpk["size"].asUInt());
        if (!acceptJoin(device, devNonce, frame, session))
            return ::testing::AssertionFailure() << "the join accept does not read under the device's key";
        return ::testing::AssertionSuccess();
    }

    std::string topicOf(const std::string& deviceHex, const std::string& event) const {
        return "lora/" + euiText(deviceHex) + "/" + event;
    }

    // The payloads published on lora/<device>/<event>.
    std::vector<Json::Value> eventsOf(const std::string& deviceHex, const std::string& event) {
        std::vector<Json::Value> found;
        for (const std::string& payload : events.payloadsOn(topicOf(deviceHex, event))) found.push_back(parse(payload));
        return found;
    }

    // Where the first such event whose payload `matches` stands among all
    // messages received, from position `from` on; -1 when there is none.
    int positionOf(const std::string& deviceHex, const std::string& event, int from = 0,
                   const std::function<bool(const Json::Value&)>& matches = nullptr) {
        const std::vector<MqttSubscriber::Message> all = events.messages();
        for (int index = std::max(from, 0); index < static_cast<int>(all.size()); ++index) {
            const MqttSubscriber::Message& message = all[static_cast<std::size_t>(index)];
            if (message.topic == topicOf(deviceHex, event) && (!matches || matches(parse(message.payload))))
                return index;
        }
        return -1;
    }

    // The first such event whose payload `matches`, once it is there; null
    // when none came in time.
    Json::Value awaitEvent(const std::string& deviceHex, const std::string& event,
                           const std::function<bool(const Json::Value&)>& matches = nullptr) {
        int position = -1;
        waitFor([&] { return (position = positionOf(deviceHex, event, 0, matches)) >= 0; }, EVENT_TIMEOUT_MS);
        return position < 0 ? Json::Value() : parse(events.messages()[static_cast<std::size_t>(position)].payload);
    }

    bool waitForEvents(const std::string& deviceHex, const std::string& event, std::size_t count) {
        return waitFor([&] { return eventsOf(deviceHex, event).size() >= count; }, EVENT_TIMEOUT_MS);
    }

    Json::Value awaitUp(const std::string& deviceHex, unsigned frameCounter) {
        return awaitEvent(deviceHex, "up", [&](const Json::Value& up) { return up["fcnt"].asUInt() == frameCounter; });
    }

    // Publishes a downlink request; its id once "down_queued" is out.
    int64_t queueDownlink(const std::string& deviceHex, const std::string& request) {
        const std::size_t queued = eventsOf(deviceHex, "down_queued").size();
        if (!application.publish(topicOf(deviceHex, "down"), request)) return 0;
        if (!waitForEvents(deviceHex, "down_queued", queued + 1)) return 0;
        return eventsOf(deviceHex, "down_queued")[queued]["id"].asInt64();
    }

    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string root;
    OtaaDevice listed = otaaDevice(1);
    MosquittoRig broker;
    MqttSubscriber events;
    MqttPublisher application;
    RadiocorePorts ports;
    ForwarderSocket uplinks;
    ForwarderSocket downlinks;
    std::vector<Json::Value> txpks;
    std::unique_ptr<Process> radiocore;

private:
    uint16_t m_token = 0x1000;
    const Clock::time_point m_gatewayStart = Clock::now();
    Clock::time_point m_lastUplink;
    Clock::time_point m_windowsClose;
};

TEST_F(RadiocoreJoinDownlinkTest, JoinsAListedDeviceAndSendsItsDownlinkInRx1) {
    startRadiocore(settings());

    // A device missing from the allow-list asks first: an accept for it
    // would come before the listed device's.
    const OtaaDevice stranger = otaaDevice(2);
    ASSERT_NE(0u, push(joinRequestFrame(stranger, 0x0101))) << log();
    JoinedSession session;
    ASSERT_TRUE(join(listed, 0x0202, session)) << log();
    EXPECT_EQ(1u, txpks.size());
    EXPECT_EQ(1u, eventsOf(stranger.devEui, "join_request").size());
    // An info line: written within a second of being logged.
    const std::string rejected = "ED:" + euiText(stranger.devEui) + "|CHECK-KEY|Join Request rejected";
    EXPECT_TRUE(waitFor([&] { return log().find(rejected) != std::string::npos; }, EVENT_TIMEOUT_MS)) << log();

    // What the accept told the device: the network's identity, an address
    // within it, and the receive settings configured.
    EXPECT_EQ(0u, session.netId);
    EXPECT_NE(0u, session.devAddr);
    EXPECT_EQ(0u, session.devAddr >> 25);  // NwkID of NetID 000000
    EXPECT_EQ(1u, session.rxDelay);
    EXPECT_EQ(0u, session.downlinkSettings);
    const Json::Value joined = awaitEvent(listed.devEui, "joined");
    EXPECT_EQ(euiText(listed.joinEui), joined["appeui"].asString()) << log();
    EXPECT_FALSE(joined["remote"].asBool());

    const int64_t id = queueDownlink(listed.devEui, R"({"port":"7","data":")" + base64("ping") + "\"}");
    ASSERT_GT(id, 0) << log();
    const Json::Value queued = eventsOf(listed.devEui, "down_queued").front();
    EXPECT_TRUE(queued["port"].isInt());  // the text became a number
    EXPECT_EQ(7, queued["port"].asInt());
    EXPECT_EQ(4, queued["data_size"].asInt());

    // The first uplink under the derived keys is the server's too, and the
    // class A downlink goes out in its RX1.
    const uint64_t tmst = sendUplink(session, 0, "hello");
    ASSERT_NE(0u, tmst) << log();
    const Json::Value up = awaitUp(listed.devEui, 0);
    EXPECT_EQ(base64("hello"), up["data"].asString()) << log();
    EXPECT_EQ(hex8(session.devAddr), up["devaddr"].asString());
    Downlink downlink;
    ASSERT_TRUE(receiveInRx1(session, tmst, downlink)) << log();
    EXPECT_EQ(UNCONFIRMED_DOWN, downlink.messageHeader);
    EXPECT_EQ(7, downlink.port);
    EXPECT_EQ("ping", downlink.payload);

    const auto isOurs = [&](const Json::Value& event) { return event["id"].asInt64() == id; };
    const Json::Value sent = awaitEvent(listed.devEui, "packet_sent", isOurs);
    ASSERT_FALSE(sent.isNull()) << log();
    EXPECT_EQ(7u, sent["port"].asUInt());
    EXPECT_EQ(downlink.frameCounter, sent["seqn"].asUInt());
    EXPECT_EQ(tmst + SECOND_US, sent["tmst"].asUInt64());
    // That was the only entry.
    EXPECT_TRUE(waitFor(
        [&] { return positionOf(listed.devEui, "cleared", positionOf(listed.devEui, "packet_sent", 0, isOurs)) >= 0; },
        EVENT_TIMEOUT_MS))
        << log();
}

TEST_F(RadiocoreJoinDownlinkTest, ConfirmedDownlinkWaitsForTheAckAndClearEmptiesTheQueue) {
    startRadiocore(settings());
    JoinedSession session;
    ASSERT_TRUE(join(listed, 0x0303, session)) << log();

    const int64_t id = queueDownlink(listed.devEui, R"({"port":3,"ack":true,"data":")" + base64("confirm") + "\"}");
    ASSERT_GT(id, 0) << log();
    const auto isOurs = [&](const Json::Value& event) { return event["id"].asInt64() == id; };
    Downlink downlink;
    ASSERT_TRUE(receiveInRx1(session, sendUplink(session, 0, "poll"), downlink)) << log();
    EXPECT_EQ(CONFIRMED_DOWN, downlink.messageHeader);
    EXPECT_EQ("confirm", downlink.payload);

    // Not acknowledged: it goes out again after the next uplink.
    ASSERT_TRUE(receiveInRx1(session, sendUplink(session, 1, "poll"), downlink)) << log();
    EXPECT_EQ(CONFIRMED_DOWN, downlink.messageHeader);
    EXPECT_EQ(3, downlink.port);
    EXPECT_EQ("confirm", downlink.payload);

    ASSERT_NE(0u, sendUplink(session, 2, "got it", false, true)) << log();
    ASSERT_TRUE(isOurs(awaitEvent(listed.devEui, "packet_ack"))) << log();
    // The queue empties with the acknowledgement, not with the sending.
    const int firstSent = positionOf(listed.devEui, "packet_sent", 0, isOurs);
    const int acknowledged = positionOf(listed.devEui, "packet_ack");
    ASSERT_GE(firstSent, 0);
    EXPECT_TRUE(waitFor([&] { return positionOf(listed.devEui, "cleared", acknowledged) >= 0; }, EVENT_TIMEOUT_MS))
        << log();
    EXPECT_GT(positionOf(listed.devEui, "cleared", firstSent), acknowledged);
    // What is queued from now on waits for the next uplink.
    waitUntilWindowsClose();

    // "clear" drops what waits: the next uplink carries only what came after.
    ASSERT_GT(queueDownlink(listed.devEui, R"({"port":4,"data":")" + base64("stale") + "\"}"), 0) << log();
    const std::size_t cleared = eventsOf(listed.devEui, "cleared").size();
    ASSERT_TRUE(application.publish(topicOf(listed.devEui, "clear"), ""));
    ASSERT_TRUE(waitForEvents(listed.devEui, "cleared", cleared + 1)) << log();
    EXPECT_EQ("", events.payloadsOn(topicOf(listed.devEui, "cleared")).back());
    ASSERT_GT(queueDownlink(listed.devEui, R"({"port":4,"data":")" + base64("fresh") + "\"}"), 0) << log();
    ASSERT_TRUE(receiveInRx1(session, sendUplink(session, 3, "poll"), downlink)) << log();
    EXPECT_EQ(4, downlink.port);
    EXPECT_EQ("fresh", downlink.payload);
}

TEST_F(RadiocoreJoinDownlinkTest, DownlinkBeyondTheDutyCycleBudgetIsNotSent) {
    const AbpDevice device = abpDevice(40);
    ASSERT_TRUE(provisionAbpDevices({device}, root));
    Json::Value configuration = settings();
    // Budgets are earned over this period; over none, no band earns any.
    configuration["lora"]["dutyCyclePeriod"] = 0;
    configuration["test"]["disableDutyCycle"] = false;
    startRadiocore(configuration);

    ASSERT_GT(queueDownlink(device.devEui, R"({"port":2,"data":")" + base64("too much") + "\"}"), 0) << log();
    // A device loaded at start counts as heard then, and an uplink within a
    // second of the last one opens no receive windows.
    holdUplinksFor(RX1_CLOSES);
    ASSERT_NE(0u, sendUplink(uplinkFrame(device, 1, 5, "answer me", true))) << log();
    // Neither window can be booked, so even the acknowledgement is given up.
    EXPECT_EQ(101, awaitEvent(device.devEui, "packet_drop")["code"].asInt()) << log();

    // Nothing went out by the time the device stops listening.
    waitUntilWindowsClose();
    receivePullResponses();
    EXPECT_TRUE(txpks.empty()) << txpks.front().toStyledString();
    EXPECT_TRUE(eventsOf(device.devEui, "packet_sent").empty());
    EXPECT_TRUE(eventsOf(device.devEui, "cleared").empty());
}

}  // namespace RadiocoreJoinDownlinkCases
}  // namespace
