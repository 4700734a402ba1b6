// The multicast session's group setup through a real broker: a stand-in
// network server confirms every downlink and has each device answer at
// once; the answers in error and for another group decide how each member
// ends.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoraApp/Base64.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/Mcm/McGroup.h"
#include "LoraApp/Mcm/McmSession.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"

using NRV::LoRa::Eui64;
using NRV::LoRa::MCM::McGroup;
using NRV::LoRa::MCM::Session;

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes into a 64-byte stack buffer; the length that encode returns marks how much of the buffer
// becomes the string. The scripted answers here are at most seven bytes.
std::string answerBase64(const Bytes& bytes) {
    char text[64];
    return std::string(text, NRV::LoRa::Base64::encode(text, bytes.data(), bytes.size(), sizeof text));
}

// Local wall-clock time as year-month-day 'T' hour:minute:second, with no zone and no fraction; it
// fills the "time" member of each scripted uplink.
std::string localTimeText() {
    const time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    return text;
}

// Confirms each downlink ("down_queued", "packet_sent") and sends the
// device's scripted answer right behind it.
class AnsweringNetworkServer {
public:
    explicit AnsweringNetworkServer(std::map<std::string, Bytes> answers) : m_answers(std::move(answers)) {}
    // True only when both the publisher and the subscriber reach the broker; the subscriber
    // receives the downlink requests of every device through the wildcard topic.
    bool start(int brokerPort) { return m_events.start(brokerPort) && m_requests.start(brokerPort, "lora/+/down"); }

private:
    // Any downlink without an integer "port" is dropped unanswered. Otherwise both confirmations
    // carry the request's port and one shared id: the first downlink gets 101, the next 102, and
    // so on. A device with no scripted answer gets only the two confirmations and no uplink.
    void onRequest(const std::string& topic, const std::string& payload) {
        rapidjson::Document request;
        request.Parse(payload.c_str());
        if (!request.IsObject() || !request.HasMember("port") || !request["port"].IsInt()) return;
        // The 23 characters after "lora/" are taken as the device EUI text, so the keys of the
        // answer map must match it exactly.
        const std::string eui = topic.substr(5, 23);
        const std::string members = "{\"deveui\":\"" + eui + "\",\"port\":" +
                                    std::to_string(request["port"].GetInt()) + ",\"id\":" + std::to_string(++m_id);
        m_events.publish("lora/" + eui + "/down_queued", members + "}");
        m_events.publish("lora/" + eui + "/packet_sent", members + "}");
        const auto answer = m_answers.find(eui);
        if (answer == m_answers.end()) return;
        // Every answer goes up on port 200, with the scripted bytes in Base64 as "data".
        m_events.publish("lora/" + eui + "/up", "{\"deveui\":\"" + eui + "\",\"port\":200,\"data\":\"" +
                                                    answerBase64(answer->second) + "\",\"time\":\"" + localTimeText() +
                                                    "\"}");
    }

    std::map<std::string, Bytes> m_answers;
    NRV::Testing::MqttPublisher m_events;
    NRV::Testing::MqttSubscriber m_requests{
        [this](const std::string& topic, const std::string& payload) { onRequest(topic, payload); }};
    // Pre-incremented, so ids start at 101.
    uint32_t m_id = 100;
};

}  // namespace

TEST(McmSessionOnBroker, AnswersInErrorFailTheirMemberAndOtherGroupsAreIgnored) {
    const Eui64 idError(0x0080000000000011ull);
    const Eui64 sessionErrors(0x0080000000000012ull);
    const Eui64 otherGroup(0x0080000000000013ull);
    const Eui64 complete(0x0080000000000014ull);
    // Keyed by EUI text. The expectations at the end show how each answer is judged: a failure
    // before group setup, a session refusal after it, an answer ignored as if nothing came, and a
    // full setup.
    AnsweringNetworkServer network({
        {idError.toString(), {0x02, 0x05}},
        // Group set up; the session refused for its frequency and data rate.
        {sessionErrors.toString(), {0x02, 0x01, 0x04, 0x0D}},
        {otherGroup.toString(), {0x02, 0x02}},
        {complete.toString(), {0x02, 0x01, 0x04, 0x01, 0x05, 0x00, 0x00}},
    });
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(network.start(broker.port()));
    // A process-wide setting, set before the session is built.
    NRV::LoRa::NetworkSettings::instance().maxPayload = 242;

    McGroup group(1, 0xF0DA0101, Eui64(0x008000ff00000101ull));
    ToolSettings settings;
    settings.setMulticastSessionType('C');
    // Scheduled for the current second, so setup begins at once.
    settings.setScheduledTimeSinceUnixEpoch(static_cast<int32_t>(std::time(nullptr)));
    settings.setSetupTimeFromScheduledTime(0);
    settings.setLaunchTimeFromSetupTime(4);
    settings.setSetupWaitTime(4);
    settings.setMaxSessionSeconds(1);
    RunReport report("", "", settings, nullptr);
    const std::vector<Eui64> devices{idError, sessionErrors, otherGroup, complete};
    // Members are added before the session is built from the group.
    for (const Eui64& device : devices) group.addMember(device);
    NRV::LoRa::ClkSync::Service clockSync(devices);
    {
        // The session lives in its own block, so it is destroyed before the checks run; the group
        // and the report outlive it and keep the member states.
        Session session(group, settings, clockSync, report);
        // Subscribes to exactly the three topics the answering server publishes.
        ASSERT_TRUE(NRV::MessageQueue::initialize("mcm-test-", "127.0.0.1", static_cast<uint16_t>(broker.port()), "",
                                                  "", {"lora/+/up", "lora/+/packet_sent", "lora/+/down_queued"}));
        session.start();
        // Ticks every 50 ms until the session turns active, for at most 60 seconds; the ASSERT
        // stops the test if that time runs out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!session.isActive() && std::chrono::steady_clock::now() < deadline) {
            session.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(session.isActive());
        // The queue is shut down while the session still exists, before the block's end destroys
        // the session.
        NRV::MessageQueue::shutdown();
    }

    const auto& failedId = group.member(idError);
    EXPECT_TRUE(failedId.failed);
    EXPECT_FALSE(failedId.groupSetupDone);
    EXPECT_EQ("Multicast group ID not supported by end-device.", report.deviceReport(idError).failureReason());

    const auto& failedSession = group.member(sessionErrors);
    EXPECT_TRUE(failedSession.failed);
    EXPECT_TRUE(failedSession.groupSetupDone);
    EXPECT_EQ("Multicast session setup error reported by end-device.",
              report.deviceReport(sessionErrors).failureReason());
    EXPECT_EQ((std::vector<std::string>{"Invalid multicast frequency specified in session setup.",
                                        "Multicast data rate specified in session setup is not defined by the network."}),
              report.deviceReport(sessionErrors).messages());

    // An answer for another group leaves its member unfailed and counted as giving no response,
    // with no failure reason.
    const auto& ignored = group.member(otherGroup);
    EXPECT_FALSE(ignored.failed);
    EXPECT_TRUE(ignored.noResponse);
    EXPECT_EQ("", report.deviceReport(otherGroup).failureReason());

    const auto& done = group.member(complete);
    EXPECT_TRUE(done.setupComplete);
    EXPECT_FALSE(done.noResponse);
    EXPECT_EQ('C', done.classLetter);
    EXPECT_EQ(5, done.timeToStartSeconds);
    EXPECT_EQ(2u, done.sessionDurationSeconds);
}
