// Application endpoints on a real broker: downlink requests go out through
// mosquitto to a stand-in network server, which confirms them with
// "down_queued" and whose "packet_sent" and "up" events come back the same
// way.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoraApp/ApplicationEndpoint.h"
#include "LoraApp/Base64.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/Mcm/McmMessages.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkSettings.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"

using NRV::LoRa::ApplicationEndpoint;
using NRV::LoRa::Eui64;
using NRV::Testing::waitFor;
namespace Mcm = NRV::LoRa::MCM::Messages;

namespace {

using Bytes = std::vector<uint8_t>;
// A generous limit, because each wait spans round trips through a real broker.
const int WAIT_MS = 15000;

// If the encoded text does not fit in the 512 characters, encode returns 0 and the result is an
// empty string.
std::string base64(const Bytes& bytes) {
    char text[512];
    return std::string(text, NRV::LoRa::Base64::encode(text, bytes.data(), bytes.size(), sizeof text));
}

// The port stays -1 when the request carried no integer port. The id is assigned by
// StandInNetworkServer and is echoed in down_queued and packet_sent.
struct Downlink {
    std::string topic;
    int port = -1;
    Bytes payload;
    uint32_t id = 0;
};

// Takes the tools' downlink requests and, while `confirming`, answers each
// with "down_queued" and a fresh id, as the network server does.
class StandInNetworkServer {
public:
    bool start(int brokerPort) {
        // Both MQTT clients must start: the publisher for events and the subscriber for the tools'
        // downlink requests.
        return m_events.start(brokerPort) && m_requests.start(brokerPort, "lora/+/down");
    }
    void event(const Eui64& device, const std::string& name, const std::string& members) {
        // The members are spliced into the braces after deveui. They must be comma-separated JSON
        // fields with no outer braces.
        m_events.publish("lora/" + device.toString() + "/" + name,
                         "{\"deveui\":\"" + device.toString() + "\"," + members + "}");
    }
    void sent(const Eui64& device, int port, uint32_t id) {
        // The id must match a Downlink's id for the endpoint to count that downlink as sent.
        event(device, "packet_sent", "\"port\":" + std::to_string(port) + ",\"id\":" + std::to_string(id));
    }
    void uplink(const Eui64& device, int port, const Bytes& payload) {
        event(device, "up",
              "\"port\":" + std::to_string(port) + ",\"data\":\"" + base64(payload) +
                  "\",\"time\":\"2024-01-01T00:00:00.000000Z\",\"gweui\":\"00-00-00-00-00-00-00-01\"");
    }
    std::vector<Downlink> downlinks() {
        // A copy is made under the lock, so the caller gets a snapshot while onRequest may still
        // be appending.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_downlinks;
    }
    // Tests can clear this to record requests without answering them. It is atomic because the
    // subscriber callback reads it.
    std::atomic<bool> confirming{true};

private:
    void onRequest(const std::string& topic, const std::string& payload) {
        rapidjson::Document request;
        request.Parse(payload.c_str());
        Downlink downlink;
        downlink.topic = topic;
        // A missing or non-integer port leaves the -1 default.
        if (request.IsObject() && request.HasMember("port") && request["port"].IsInt()) downlink.port = request["port"].GetInt();
        if (request.IsObject() && request.HasMember("data") && request["data"].IsString()) {
            uint8_t bytes[512];
            // The data is decoded into at most 512 bytes. A failed decode returns 0, which leaves
            // the payload empty.
            downlink.payload.assign(bytes, bytes + NRV::LoRa::Base64::decode(bytes, request["data"].GetString(), sizeof bytes));
        }
        // An id is assigned and the request recorded even when confirming is off.
        downlink.id = m_nextId++;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_downlinks.push_back(downlink);
        }
        if (!confirming) return;
        // "lora/" is five characters and the dashed EUI is 23. "lora/00-80-00-00-00-00-00-01/down"
        // gives "00-80-00-00-00-00-00-01".
        const std::string eui = topic.substr(5, 23);
        m_events.publish("lora/" + eui + "/down_queued", "{\"deveui\":\"" + eui + "\",\"port\":" +
                                                           std::to_string(downlink.port) +
                                                           ",\"id\":" + std::to_string(downlink.id) + "}");
    }

    NRV::Testing::MqttPublisher m_events;
    NRV::Testing::MqttSubscriber m_requests{
        [this](const std::string& topic, const std::string& payload) { onRequest(topic, payload); }};
    std::mutex m_lock;
    std::vector<Downlink> m_downlinks;
    // Ids start at 7, so a real id never equals the Downlink default of 0.
    std::atomic<uint32_t> m_nextId{7};
};

// Takes requests that start with 0xAA (two bytes) and records the answers.
class RecordingEndpoint : public ApplicationEndpoint {
public:
    using ApplicationEndpoint::ApplicationEndpoint;
    // The endpoint unregisters here, while this class's members still exist.
    ~RecordingEndpoint() override { unregister(); }
    // Every offered payload is recorded. The return value claims two bytes when the data starts
    // with 0xAA, and otherwise 0, so the endpoint takes nothing else.
    uint32_t onUplinkRequest(const Eui64&, const uint8_t* data, uint32_t length, time_t) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_offered.emplace_back(data, data + length);
        return length >= 2 && data[0] == 0xAA ? 2 : 0;
    }
    // Records the command id of each answered request, in the order processAwaiting hands them
    // over.
    void onAnswer(NRV::LoRa::Messages::DownlinkMessage& message) override { answered.push_back(message.cid()); }

    std::vector<Bytes> offered() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_offered;
    }
    std::vector<uint8_t> answered;  // main thread only

private:
    std::mutex m_lock;
    std::vector<Bytes> m_offered;
};

class EndpointOnBroker : public ::testing::Test {
protected:
    void SetUp() override {
        // Order matters: the broker comes first, then the network server's clients, then the
        // application queue subscribed to up, packet_sent and down_queued.
        ASSERT_TRUE(m_broker.start());
        ASSERT_TRUE(m_network.start(m_broker.port()));
        ASSERT_TRUE(NRV::MessageQueue::initialize("endpoint-test-", "127.0.0.1", static_cast<uint16_t>(m_broker.port()),
                                                  "", "", {"lora/+/up", "lora/+/packet_sent", "lora/+/down_queued"}));
        // maxPayload is a shared setting. It is saved here and restored in TearDown, so one test's
        // limit (such as 65 below) does not leak into the next.
        m_savedMaxPayload = NRV::LoRa::NetworkSettings::instance().maxPayload;
        NRV::LoRa::NetworkSettings::instance().maxPayload = 242;
    }
    void TearDown() override {
        // The queue is shut down before the setting is restored.
        NRV::MessageQueue::shutdown();
        NRV::LoRa::NetworkSettings::instance().maxPayload = m_savedMaxPayload;
    }

    // An uplink sent until the endpoint has seen one (the subscriptions of
    // a fresh or reconnected client take effect a little later).
    bool uplinkUntilOffered(RecordingEndpoint& endpoint, int port, const Bytes& payload) {
        // The outer wait republishes the uplink roughly every 300 ms until the endpoint has been
        // offered something, or until WAIT_MS runs out.
        return waitFor([&] {
            m_network.uplink(device, port, payload);
            return waitFor([&] { return !endpoint.offered().empty(); }, 300);
        }, WAIT_MS);
    }

    std::unique_ptr<Mcm::McGroupSetupReq> setupRequest(uint8_t group) {
        // Only the group id is set; every other field keeps its default.
        auto request = std::make_unique<Mcm::McGroupSetupReq>();
        request->groupId = group;
        return request;
    }

    NRV::Testing::MosquittoRig m_broker;
    StandInNetworkServer m_network;
    // This EUI is the topic's device in every uplink and expected downlink.
    const Eui64 device{0x0080000000000001ull};

private:
    uint32_t m_savedMaxPayload = 0;
};

TEST_F(EndpointOnBroker, PackedRequestsShareOneIdAndTheirAnswersComeBeforeARequest) {
    RecordingEndpoint endpoint("Test", Mcm::FPORT);
    ASSERT_TRUE(uplinkUntilOffered(endpoint, Mcm::FPORT, {0xAA, 0x00}));

    // Both requests are queued before one flush, so they are packed into one downlink.
    endpoint.queueDownlink(setupRequest(1));
    auto session = std::make_unique<Mcm::McClassCSessionReq>();
    session->groupId = 1;
    endpoint.queueDownlink(std::move(session));
    ASSERT_TRUE(endpoint.flushDownlinks(device));

    const std::vector<Downlink> downlinks = m_network.downlinks();
    ASSERT_EQ(1u, downlinks.size());
    EXPECT_EQ("lora/" + device.toString() + "/down", downlinks[0].topic);
    EXPECT_EQ(Mcm::FPORT, downlinks[0].port);
    // The setup request takes 30 bytes, as the 60-byte and 30-byte downlinks below confirm. Its
    // command byte 0x02 sits at offset 0, and the session request's 0x04 starts at offset 30: 30 +
    // 11 = 41.
    ASSERT_EQ(41u, downlinks[0].payload.size());
    EXPECT_EQ(0x02, downlinks[0].payload[0]);
    EXPECT_EQ(0x04, downlinks[0].payload[30]);
    // Both requests await answers and none is left to send.
    EXPECT_EQ(2u, endpoint.awaitingCount());
    EXPECT_EQ(0u, endpoint.pendingCount());

    // No packet_sent has arrived yet, so the wait times out.
    EXPECT_FALSE(endpoint.waitAllSent(300));
    m_network.sent(device, Mcm::FPORT, downlinks[0].id);
    ASSERT_TRUE(waitFor([&] { return endpoint.allSent(); }, WAIT_MS)) << "both sent by the one packet_sent";
    EXPECT_FALSE(endpoint.allAnswered());
    // Nothing has been answered, so there is nothing to process.
    EXPECT_FALSE(endpoint.processAwaiting(ApplicationEndpoint::Clock::now(), false));

    // Setup answer, session answer (starts in 5 s), then a request.
    const std::size_t offeredBefore = endpoint.offered().size();
    m_network.uplink(device, Mcm::FPORT, {0x02, 0x01, 0x04, 0x01, 0x05, 0x00, 0x00, 0xAA, 0xBB});
    ASSERT_TRUE(waitFor([&] { return endpoint.allAnswered(); }, WAIT_MS));
    // At least two new offers are expected, the last being the trailing 0xAA 0xBB request.
    ASSERT_TRUE(waitFor([&] { return endpoint.offered().size() > offeredBefore + 1; }, WAIT_MS));
    EXPECT_EQ((Bytes{0xAA, 0xBB}), endpoint.offered().back());
    // processAwaiting hands over the answers in request order: setup 0x02, then session 0x04.
    EXPECT_TRUE(endpoint.processAwaiting(ApplicationEndpoint::Clock::now(), false));
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x04}), endpoint.answered);
}

// A class C device may answer before the network server reports the
// request sent: the answer is taken all the same and counts as sending.
TEST_F(EndpointOnBroker, AnswerBeforePacketSentIsTaken) {
    RecordingEndpoint endpoint("Test", Mcm::FPORT);
    ASSERT_TRUE(uplinkUntilOffered(endpoint, Mcm::FPORT, {0xAA, 0x00}));
    endpoint.queueDownlink(setupRequest(1));
    ASSERT_TRUE(endpoint.flushDownlinks(device));
    // The request is flushed but no packet_sent has arrived.
    EXPECT_FALSE(endpoint.allSent());

    const std::size_t offeredBefore = endpoint.offered().size();
    // The payload 0x02 0x01 is the setup answer, arriving ahead of packet_sent.
    m_network.uplink(device, Mcm::FPORT, {0x02, 0x01});
    ASSERT_TRUE(waitFor([&] { return endpoint.allSent() && endpoint.allAnswered(); }, WAIT_MS));
    EXPECT_EQ(offeredBefore, endpoint.offered().size()) << "taken as the answer, not offered as a request";
    EXPECT_TRUE(endpoint.processAwaiting(ApplicationEndpoint::Clock::now(), false));
    EXPECT_EQ((std::vector<uint8_t>{0x02}), endpoint.answered);

    // The late packet_sent changes nothing.
    m_network.sent(device, Mcm::FPORT, m_network.downlinks().back().id);
    // All requests already count as sent, so the wait succeeds at once.
    EXPECT_TRUE(endpoint.waitAllSent(300));
}

TEST_F(EndpointOnBroker, RequestsBeyondTheRx2PayloadGoInAFurtherDownlink) {
    // With 65 bytes, two 30-byte setup requests fit (60). A third would make 90, so it goes into a
    // second downlink.
    NRV::LoRa::NetworkSettings::instance().maxPayload = 65;
    RecordingEndpoint endpoint("Test", Mcm::FPORT);
    ASSERT_TRUE(uplinkUntilOffered(endpoint, Mcm::FPORT, {0xAA, 0x00}));
    for (uint8_t group = 0; group < 3; ++group) endpoint.queueDownlink(setupRequest(group));
    ASSERT_TRUE(endpoint.flushDownlinks(device));

    const std::vector<Downlink> downlinks = m_network.downlinks();
    ASSERT_EQ(2u, downlinks.size());
    EXPECT_EQ(60u, downlinks[0].payload.size());
    EXPECT_EQ(30u, downlinks[1].payload.size());
    // The second byte of a setup request is its group id, so this downlink carries group 2.
    EXPECT_EQ(2, downlinks[1].payload[1]) << "the third group's request";
    ASSERT_EQ(3u, endpoint.awaitingCount());

    // Each "down_queued" moved only its own requests: the third is sent
    // only by the second downlink's packet_sent.
    m_network.sent(device, Mcm::FPORT, downlinks[0].id);
    // Only the first downlink's requests moved, so one request is still unsent.
    EXPECT_FALSE(endpoint.waitAllSent(300));
    m_network.sent(device, Mcm::FPORT, downlinks[1].id);
    EXPECT_TRUE(waitFor([&] { return endpoint.allSent(); }, WAIT_MS));
}

TEST_F(EndpointOnBroker, UplinksOnAnotherPortGoOnlyToThatPortsEndpoint) {
    RecordingEndpoint multicast("Test", Mcm::FPORT);
    RecordingEndpoint other("Other", 10);
    // The port-10 endpoint is warmed up first, so its uplink is in flight before the other
    // endpoint's subscriptions are checked.
    ASSERT_TRUE(uplinkUntilOffered(other, 10, {0xAA, 0x01}));
    ASSERT_TRUE(uplinkUntilOffered(multicast, Mcm::FPORT, {0xAA, 0x02}));
    EXPECT_EQ((Bytes{0xAA, 0x02}), multicast.offered().back());
    // The port-10 payload must never reach the endpoint on Mcm::FPORT.
    for (const Bytes& offered : multicast.offered()) EXPECT_NE((Bytes{0xAA, 0x01}), offered);
}

TEST_F(EndpointOnBroker, SubscriptionsComeBackAfterABrokerRestart) {
    RecordingEndpoint endpoint("Test", Mcm::FPORT);
    ASSERT_TRUE(uplinkUntilOffered(endpoint, Mcm::FPORT, {0xAA, 0x01}));
    // The broker is stopped and restarted, which forces the application queue to reconnect.
    m_broker.stop();
    ASSERT_TRUE(m_broker.restart());
    const std::size_t before = endpoint.offered().size();
    // A reconnect can take longer than one WAIT_MS, so the limit is raised to 30 s.
    ASSERT_TRUE(waitFor([&] {
        m_network.uplink(device, Mcm::FPORT, {0xAA, 0x02});
        return waitFor([&] { return endpoint.offered().size() > before; }, 300);
    }, 30000));
}

TEST_F(EndpointOnBroker, UnfilteredClockSyncAnswersEveryTimeRequest) {
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone == nullptr ? "" : zone;
    // TZ is set to UTC so the service's time conversions give fixed bytes. The old value is
    // restored after the block.
    setenv("TZ", "UTC", 1);
    tzset();
    {
        NRV::LoRa::ClkSync::Service service;
        // Sees the same uplinks: tells when the subscriptions are in force.
        RecordingEndpoint probe("Probe", NRV::LoRa::ClkSync::Messages::FPORT);
        ASSERT_TRUE(uplinkUntilOffered(probe, NRV::LoRa::ClkSync::Messages::FPORT, {0x02, 0x00}));
        const std::size_t before = m_network.downlinks().size();
        // Device time 2024-01-01 in GPS seconds: correction 0. The first
        // asks for an answer (token 1), the second does not (token 2), the
        // third needs correcting (token 3); then another command, which
        // ends the scan.
        m_network.uplink(device, NRV::LoRa::ClkSync::Messages::FPORT,
                         {0x01, 0x12, 0xC3, 0xBC, 0x52, 0x11, 0x01, 0x12, 0xC3, 0xBC, 0x52, 0x02, 0x01, 0x10, 0xC3,
                          0xBC, 0x52, 0x03, 0x02, 0x00});
        // Only the first and third requests should be answered, so exactly two new downlinks are
        // expected.
        ASSERT_TRUE(waitFor([&] { return m_network.downlinks().size() >= before + 2; }, WAIT_MS));
        const std::vector<Downlink> downlinks = m_network.downlinks();
        ASSERT_EQ(before + 2, downlinks.size());
        EXPECT_EQ(NRV::LoRa::ClkSync::Messages::FPORT, downlinks[before].port);
        // This is the answer to the first request; its last byte is token 1.
        EXPECT_EQ((Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x01}), downlinks[before].payload);
        // This is the answer to the third request; its last byte is token 3.
        EXPECT_EQ((Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x03}), downlinks[before + 1].payload);
    }
    // A TZ that was unset before is unset again, not left as an empty value.
    if (zone == nullptr) unsetenv("TZ");
    else setenv("TZ", savedZone.c_str(), 1);
    tzset();
}

}  // namespace
