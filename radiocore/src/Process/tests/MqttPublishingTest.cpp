// The MQTT thread against a real broker.
#include <gtest/gtest.h>

#include <mosquittopp.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Device/DownlinkLinks.h"
#include "Lora/EventQueue.h"
#include "Process/EventPublishing.h"
#include "Process/MqttClient.h"
#include "Process/MqttSubscriptions.h"
#include "Redundancy/Redundancy.h"
#include "Process/StopFlag.h"
#include "Process/StopSequence.h"
#include "Process/ThreadTable.h"
#include "Process/WorkerThreads.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

using NRV::Testing::waitFor;

// An application listening on every "lora/" topic.
class Subscriber : public mosqpp::mosquittopp {
public:
    // Connects at once and runs the network loop on its own thread. The subscription is made in
    // on_connect, so tests wait for isSubscribed before anything is published.
    explicit Subscriber(int port) : mosqpp::mosquittopp("test-application", true) {
        mosqpp::lib_init();
        connect("127.0.0.1", port, 30);
        loop_start();
    }
    // Disconnects before stopping the loop, since loop_stop(false) waits for the loop thread to
    // end; lib_cleanup balances lib_init.
    ~Subscriber() override {
        disconnect();
        loop_stop(false);
        mosqpp::lib_cleanup();
    }
    void on_connect(int) override { subscribe(nullptr, "lora/#", 1); }
    void on_subscribe(int, int, const int*) override { m_subscribed = true; }
    // Runs on the loop thread, hence the mutex. The payload is copied with its length, so zero
    // bytes inside it survive.
    void on_message(const mosquitto_message* message) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_messages.emplace_back(message->topic,
                                std::string(static_cast<const char*>(message->payload),
                                            static_cast<std::size_t>(message->payloadlen)));
    }
    bool isSubscribed() const { return m_subscribed; }
    // True only for a message matching both the topic and the whole payload.
    bool received(const std::string& topic, const std::string& payload) {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const auto& message : m_messages) {
            if (message.first == topic && message.second == payload) return true;
        }
        return false;
    }
    bool receivedTopic(const std::string& topic) { return countOn(topic) > 0; }
    std::size_t countOn(const std::string& topic) {
        std::lock_guard<std::mutex> guard(m_mutex);
        std::size_t count = 0;
        for (const auto& message : m_messages) {
            if (message.first == topic) ++count;
        }
        return count;
    }

private:
    // Set on the loop thread and read on the test thread, hence atomic.
    std::atomic<bool> m_subscribed{false};
    std::mutex m_mutex;
    // Every message received, in arrival order, as (topic, payload) pairs.
    std::vector<std::pair<std::string, std::string>> m_messages;
};

class MqttPublishingTest : public ::testing::Test {
protected:
    // Each test gets a fresh broker and a UDP socket on a free loopback port, which the config
    // names as appPortUp. The config is rebuilt from an empty object so no earlier test's keys
    // remain.
    void SetUp() override {
        ASSERT_TRUE(broker.start());
        const int appPort = NRV::Testing::freePort(true);
        ASSERT_TRUE(applications.bind(static_cast<uint16_t>(appPort), false, UdpSocket::LOOPBACK));
        Json::Value& config = networkServerConfig();
        config = Json::Value(Json::objectValue);
        config["mqtt"]["enabled"] = true;
        config["mqtt"]["host"] = "127.0.0.1";
        config["mqtt"]["port"] = broker.port();
        config["network"]["eui"] = "0011223344556677";
        config["udp"]["appPortUp"] = appPort;
        mqttProcessKind().networkServer.store(true);
    }

    // Threads are stopped and awaited before the client and role they use are dropped. The send
    // queue is then emptied so no leftover event reaches the next test, and the stop flag and
    // config are cleared last.
    void TearDown() override {
        requestProcessStop();
        EXPECT_TRUE(waitForThreadsToEnd(10000));
        replaceMqttClient(nullptr);
        setRedundancyRole(nullptr);
        // Drained until takeFront hands back a null value.
        while (!mqttSendQueue().takeFront().isNull()) {
        }
        StopFlagTesting::clear();
        networkServerConfig() = Json::Value(Json::objectValue);
    }

    // With `withClient` false, no client is installed and the MQTT thread runs without one.
    void startMqttThread(bool withClient) {
        if (withClient) {
            replaceMqttClient(createConfiguredMqttClient());
        }
        ThreadDescriptor descriptor;
        descriptor.entry = MqttThread;
        ASSERT_EQ(0, startDetachedThread(descriptor));
    }

    // The next datagram on the application port ("" after 3 s).
    std::string nextCopy() {
        char buffer[2048];
        sockaddr_in from{};
        // Each attempt ends on a datagram or an unsuccessful receive; a length of zero or less
        // just counts as one attempt.
        for (int attempt = 0; attempt < 30; ++attempt) {
            const ssize_t length = applications.receive(from, buffer, sizeof buffer);
            if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
        }
        return std::string();
    }

    // Started per test; its port goes to both the config and every Subscriber.
    NRV::Testing::MosquittoRig broker;
    // Receives the UDP copies of events, sent to the appPortUp port.
    UdpSocket applications;
};

TEST_F(MqttPublishingTest, EventsArePublishedOnTheirTopicAndCopiedToApplications) {
    Subscriber application(broker.port());
    ASSERT_TRUE(waitFor([&] { return application.isSubscribed(); }, 5000));
    startMqttThread(true);
    // Events are queued only once the client reports itself connected.
    ASSERT_TRUE(waitFor([] { return currentMqttClient() != nullptr && currentMqttClient()->isConnected(); }, 5000));

    ASSERT_TRUE(queueMqttText("00-80-00-00-a0-00-12-34", "up", "{\"seqn\":7}"));
    const uint8_t withZero[] = {'a', 'b', 0, 'c', 'd'};
    // An empty EUI gives a topic without a device level, here "lora/stats".
    ASSERT_TRUE(queueMqttMessage("", "stats", withZero, sizeof withZero));

    EXPECT_TRUE(waitFor([&] { return application.received("lora/00-80-00-00-a0-00-12-34/up", "{\"seqn\":7}"); }, 5000));
    EXPECT_TRUE(waitFor([&] { return application.received("lora/stats", std::string("ab\0cd", 5)); }, 5000));
    // Each copy is a "topic payload" datagram, followed by a separate CRLF datagram.
    EXPECT_EQ("lora/00-80-00-00-a0-00-12-34/up {\"seqn\":7}", nextCopy());
    EXPECT_EQ("\r\n", nextCopy());
    // The copy ends at the payload's first zero byte.
    EXPECT_EQ("lora/stats ab", nextCopy());
    EXPECT_EQ("\r\n", nextCopy());

    // The keep-alive goes round through the broker.
    const uint64_t before = keepAliveReceivedAt();
    EXPECT_TRUE(waitFor([&] { return application.receivedTopic(NETWORK_KEEPALIVE_TOPIC); }, 8000));
    EXPECT_TRUE(waitFor([&] { return keepAliveReceivedAt() > before; }, 8000));
}

TEST_F(MqttPublishingTest, ABurstOfEventsIsPublishedAndCopiedInItsOrder) {
    Subscriber application(broker.port());
    ASSERT_TRUE(waitFor([&] { return application.isSubscribed(); }, 5000));
    // Room for all the copies: this checks what is sent, not how fast the
    // test reads.
    const int bufferBytes = 4 << 20;
    // The result is not checked; the kernel may grant less than asked.
    setsockopt(applications.descriptor(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Queued before the thread runs: they are taken in batches.
    static const int BURST = 1000;
    // Queued before the thread starts, so the whole burst is waiting when the thread takes its
    // first batch.
    for (int n = 0; n < BURST; ++n) ASSERT_TRUE(queueMqttText("", "stats", std::to_string(n)));
    startMqttThread(true);

    for (int n = 0; n < BURST; ++n) {
        // Copies must arrive in queue order, 0 to 999, each followed by its CRLF.
        ASSERT_EQ("lora/stats " + std::to_string(n), nextCopy()) << n;
        ASSERT_EQ("\r\n", nextCopy()) << n;
    }
    // The broker must also have delivered all 1000 to the application.
    EXPECT_TRUE(waitFor([&] { return application.countOn("lora/stats") == BURST; }, 10000))
        << application.countOn("lora/stats");
}

TEST_F(MqttPublishingTest, WithMqttOffEventsAreOnlyCopied) {
    // Set before the thread starts, so the thread runs with MQTT disabled from the outset.
    networkServerConfig()["mqtt"]["enabled"] = false;
    Subscriber application(broker.port());
    ASSERT_TRUE(waitFor([&] { return application.isSubscribed(); }, 5000));
    startMqttThread(false);

    ASSERT_TRUE(queueMqttText("00-80-00-00-a0-00-12-34", "up", "{}"));
    EXPECT_EQ("lora/00-80-00-00-a0-00-12-34/up {}", nextCopy());
    // The event has been handled: without a client nothing, keep-alives
    // included, can have gone to the broker.
    EXPECT_EQ(nullptr, currentMqttClient());
    // Whatever had been published before the copy reaches the application
    // ahead of a marker published after it.
    application.publish(nullptr, "lora/marker", 0, nullptr, 1, false);
    ASSERT_TRUE(waitFor([&] { return application.receivedTopic("lora/marker"); }, 10000));
    // Neither the event nor any keep-alive may have reached the broker.
    EXPECT_FALSE(application.receivedTopic("lora/00-80-00-00-a0-00-12-34/up"));
    EXPECT_FALSE(application.receivedTopic(NETWORK_KEEPALIVE_TOPIC));
}

TEST_F(MqttPublishingTest, AnInactiveRoleStillPublishesButDoesNotCopy) {
    // A secondary standing by.
    Redundancy_Secondary role{RedundancySettings()};
    // Installed before the thread starts, as the process's redundancy role.
    setRedundancyRole(&role);
    Subscriber application(broker.port());
    ASSERT_TRUE(waitFor([&] { return application.isSubscribed(); }, 5000));
    startMqttThread(true);

    ASSERT_TRUE(queueMqttText("00-80-00-00-a0-00-12-34", "up", "{}"));
    EXPECT_TRUE(waitFor([&] { return application.received("lora/00-80-00-00-a0-00-12-34/up", "{}"); }, 8000));
    // Empty means no datagram arrived within the wait: the inactive role published the event to
    // the broker but sent no UDP copy.
    EXPECT_EQ("", nextCopy());
}

// A packet thread still in flight when the stop comes queues its uplink's
// events after the MQTT thread has ended; the shut-down must still get them
// to the broker, acknowledged, before it drops the client.
TEST_F(MqttPublishingTest, EventsQueuedWhileStoppingArePublishedBeforeTheClientGoes) {
    Subscriber application(broker.port());
    ASSERT_TRUE(waitFor([&] { return application.isSubscribed(); }, 5000));
    startMqttThread(true);
    ASSERT_TRUE(waitFor([] { return currentMqttClient() != nullptr && currentMqttClient()->isConnected(); }, 5000));

    static const int LATE_EVENTS = 300;
    ThreadDescriptor packetThread;
    // A capture-less lambda, so it converts to the entry function pointer. It waits until a stop
    // is requested and it is the only thread still running, which means the MQTT thread has
    // already ended.
    packetThread.entry = [](void*) -> void* {
        // Finishes its datagram only once it is the last thread running.
        while (!isProcessStopping() || runningThreadCount() > 1) sleepMs(1);
        for (int n = 0; n < LATE_EVENTS; ++n) queueMqttText("00-80-00-00-a0-00-12-34", "up", std::to_string(n));
        return nullptr;
    };
    ASSERT_EQ(0, startDetachedThread(packetThread));

    // The outcome must report that threads ended and no event was left, so the 300 late events
    // were published by the stop sequence itself.
    const StopOutcome outcome = endThreadsThenPublishEvents(30000, 30000);
    EXPECT_TRUE(outcome.threadsEnded);
    EXPECT_EQ(0u, outcome.eventsLeft);
    EXPECT_EQ(0u, mqttSendQueue().size());
    // As the shut-down does next: the broker holds them all already.
    replaceMqttClient(nullptr);
    // Nothing can publish once the client is gone, so a count of 300 here shows they all reached
    // the broker before it went.
    EXPECT_TRUE(waitFor([&] { return application.countOn("lora/00-80-00-00-a0-00-12-34/up") == LATE_EVENTS; },
                        30000))
        << application.countOn("lora/00-80-00-00-a0-00-12-34/up");
    for (int n = 0; n < LATE_EVENTS; ++n) {
        EXPECT_TRUE(application.received("lora/00-80-00-00-a0-00-12-34/up", std::to_string(n))) << n;
    }
}

// Sends the logger to a file of the test's root for one test.
class CapturedLog {
public:
    // Remembers the print level so the destructor can restore it, then logs to a file under the
    // test root at trace level.
    CapturedLog() : m_level(NRV::Logger::getPrintLevel()) {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/log"));
        NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map("/var/log/capture.log"));
        NRV::Logger::setPrintLevel(NRV::Logger::TRACE_LEVEL);
    }
    // The logger goes back to console output, and the remembered print level is restored.
    ~CapturedLog() {
        NRV::Logger::setup(NRV::Logger::CONSOLE);
        NRV::Logger::setPrintLevel(m_level);
    }
    std::string text() const { return NRV::Testing::readBoardFile("/var/log/capture.log"); }

private:
    int m_level;
};

TEST_F(MqttPublishingTest, StopWithoutABrokerGivesUpAfterItsWaitAndSaysHowManyWereLeft) {
    // Nothing listens there; and no client exists, as when the stop comes
    // during a rebuild.
    networkServerConfig()["mqtt"]["port"] = NRV::Testing::freePort();
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(queueMqttText("", "stats", "{}"));
    // Capture starts after queueing and before the stop publish, so its summary line lands in the
    // file.
    CapturedLog log;

    // publishRemainingEvents returns how many events it could not publish within its wait; with no
    // broker, all 3 are left.
    EXPECT_EQ(3u, publishRemainingEvents(300));
    // Even unpublished, the events are taken off the queue.
    EXPECT_EQ(0u, mqttSendQueue().size());
    EXPECT_NE(std::string::npos, log.text().find("3 events left at shut-down")) << log.text();
    // Still copied for local applications.
    EXPECT_EQ("lora/stats {}", nextCopy());
}

// The client hears what the downlink handler acts on, the word in any case,
// and none of the server's own events.
TEST(MqttSubscriptionTest, FiltersCoverTheHandledTopicsAndNoEvent) {
    // Each case is matched against every filter with mosquitto's own wildcard matching.
    const std::vector<std::string> filters = networkServerTopicFilters();
    const auto heard = [&filters](const std::string& topic) {
        for (const std::string& filter : filters) {
            bool matches = false;
            mosqpp::topic_matches_sub(filter.c_str(), topic.c_str(), &matches);
            if (matches) return true;
        }
        return false;
    };
    const struct {
        const char* topic;
        bool heard;
    } cases[] = {
        {"lora/00-11-22-33-44-55-66-77/down", true},
        {"lora/0011223344556677/DOWN", true},
        {"lora/00-11-22-33-44-55-66-77/Clear", true},
        {"lora/00-11-22-33-44-55-66-77/cLeAr", true},
        {"lora//down", true},
        {"lora/kelp", true},
        {"lora/relay/KELP", true},
        {"lora/net_keepalive", true},
        {"lora/00-11-22-33-44-55-66-77/up", false},
        {"lora/00-11-22-33-44-55-66-77/packet_recv", false},
        {"lora/00-11-22-33-44-55-66-77/geolocation", false},
        {"lora/00-11-22-33-44-55-66-77/down_queued", false},
        {"lora/00-11-22-33-44-55-66-77/down_dropped", false},
        {"lora/00-11-22-33-44-55-66-77/cleared", false},
        {"lora/00-80-00-00-a0-00-12-34/stats", false},
        {"lora/00-99-99-99-a0-00-00-01/00-11-22-33-44-55-66-77/down", false},
        {"lora/KELP", false},
        {"other/00-11-22-33-44-55-66-77/down", false},
    };
    // The cases cover the word in any case, compact and empty EUIs, topics one level too deep, and
    // topics with a longer word.
    for (const auto& c : cases) EXPECT_EQ(c.heard, heard(c.topic)) << c.topic;
}

// Records the cloud-relay replies the downlink handler passes on, while it
// lives.
class RelayReplies {
public:
    // Records each relay reply on the downlink links as "topic payload". The destructor removes
    // the handler, so the object must outlive every delivery.
    RelayReplies() {
        downlinkLinks().handleKelpMessage = [this](const std::string& topic, const std::string& payload) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_texts.push_back(topic + " " + payload);
        };
    }
    ~RelayReplies() { downlinkLinks().handleKelpMessage = nullptr; }
    // Returns a copy taken under the lock, as the handler may append from the MQTT thread.
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

TEST_F(MqttPublishingTest, CloudRelayRepliesReachTheirHandlerThroughTheSubscriptions) {
    RelayReplies replies;
    startMqttThread(true);
    ASSERT_TRUE(waitFor([] { return currentMqttClient() != nullptr && currentMqttClient()->isConnected(); }, 5000));
    // A second application, used only to publish the relay replies.
    Subscriber relay(broker.port());
    ASSERT_TRUE(waitFor([&] { return relay.isSubscribed(); }, 5000));
    // The client subscribes as it connects; its own keep-alive coming back
    // tells that the subscriptions are in place.
    const uint64_t before = keepAliveReceivedAt();
    // Publishing starts only after the keep-alive has come back, so both replies are published
    // after the subscriptions are in place.
    ASSERT_TRUE(waitFor([&] { return keepAliveReceivedAt() > before; }, 10000));

    relay.publish(nullptr, "lora/kelp", 2, "{}", 1, false);
    relay.publish(nullptr, "lora/relay/Kelp", 3, "[1]", 1, false);
    EXPECT_TRUE(waitFor([&] { return replies.texts().size() == 2; }, 5000));
    // The topic reaches the handler as published, e.g. "lora/relay/Kelp" keeps its case, and order
    // is kept.
    EXPECT_EQ((std::vector<std::string>{"lora/kelp {}", "lora/relay/Kelp [1]"}), replies.texts());
}

TEST(MqttLinkTest, ClientIsRebuiltAfterThirtySecondsWithoutKeepAlive) {
    // With the link up, 31000 - 1000 = 30000 ms since the keep-alive is not yet lost; 31001 - 1000
    // = 30001 ms is.
    EXPECT_FALSE(isMqttLinkLost(true, 31000, 1000));
    EXPECT_TRUE(isMqttLinkLost(true, 31001, 1000));
    // A client that is not connected counts as lost whatever the times are.
    EXPECT_TRUE(isMqttLinkLost(false, 1000, 1000));
    // A keep-alive stamped after the round's clock reading.
    EXPECT_FALSE(isMqttLinkLost(true, 1000, 1005));
}

}  // namespace
