// The sensor-vendor console relay: what it sends, what it queues from the
// answers, how it retries and backs off (on a held clock).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "../../Util/tests/HeldClock.h"
#include "HttpStandIn.h"
#include "LogCapture.h"
#include "Lora/MacLinks.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "ServiceRig.h"
#include "Util/NetworkServerConfig.h"
#include "VendorRelay/PellmarConsole.h"

namespace {

// Parses text with jsoncpp and fails the test, showing the text, when it is not valid JSON.
Json::Value parse(const std::string& text) {
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
    return value;
}

// An uplink event heard by gateway 10, the one gateway OneGatewayView knows.
const char* const UPLINK = R"({"deveui": "00-80-00-00-a0-00-12-34", "appeui": "00-80-00-00-a0-00-00-02",
    "gweui": "00-00-00-00-00-00-00-0a", "data": "AQID", "tmst": 123456, "lsnr": 7.5, "rssi": -80, "seqn": 12})";

// A gateway view that knows only gateway 10 and gives it a fixed position; any other EUI has no
// position.
class OneGatewayView : public GatewayView {
public:
    bool contains(uint64_t eui) override { return eui == 10; }
    void count(uint64_t, Counter) override {}
    bool position(uint64_t eui, Position& position) override {
        if (eui != 10) return false;
        position.latitude = 47.5;
        position.longitude = 8.25;
        return true;
    }
    std::vector<uint64_t> gatewayEuis() override { return {10}; }
};

// A console that answers each POST with the next status of its script
// (the last one repeats) and records what it was sent.
struct ScriptedConsole {
    // The status for each POST, in order: later POSTs take the following entries, and any beyond
    // the end take the last. A single 200 therefore makes every POST succeed.
    std::vector<long> statuses{200};
    Json::Value answer;
    std::mutex mutex;
    std::vector<Json::Value> bodies;

    PellmarConsole::HttpPost post() {
        return [this](const std::string&, const Json::Value& body, Json::Value& reply, long& status) {
            std::lock_guard<std::mutex> guard(mutex);
            // With statuses {500, 200}, the first POST finds 0 bodies recorded and gets 500, while
            // the second and all later ones get 200.
            status = statuses[std::min(bodies.size(), statuses.size() - 1)];
            bodies.push_back(body);
            reply = status == 200 ? answer : Json::Value();
            return status == 200;
        };
    }
    std::size_t posts() {
        std::lock_guard<std::mutex> guard(mutex);
        return bodies.size();
    }
};

class PellmarConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { enable(true); }
    // Stops any relay thread a test started before the relay pointer is cleared, then empties the
    // shared configuration for the next test.
    void TearDown() override {
        requestProcessStop();
        EXPECT_TRUE(waitForThreadsToEnd(10000));
        StopFlagTesting::clear();
        setCurrentPellmarConsole(nullptr);
        networkServerConfig() = Json::Value(Json::objectValue);
    }

    // Takes a JSON value rather than a bool, so tests can give a missing value or a string.
    static void enable(const Json::Value& enabled) {
        networkServerConfig() = Json::Value(Json::objectValue);
        networkServerConfig()["pellmarConsole"]["enabled"] = enabled;
        networkServerConfig()["pellmarConsole"]["token"] = "vendor-token";
    }

    // Downlinks the relay queues go to the fixture's list; start runs Init against the
    // configuration that enable set up.
    std::unique_ptr<PellmarConsole> startedRelay(ScriptedConsole& console) {
        auto relay = std::make_unique<PellmarConsole>(console.post(), [this](Json::Value& request) {
            downlinks.push_back(request);
            return true;
        });
        relay->start();
        return relay;
    }

    // A minimal queued message: devEUI feeds a downlink's deveui, and seqNumber tells the messages
    // apart.
    static Json::Value message(int number) {
        Json::Value value(Json::objectValue);
        value["devEUI"] = "00-80-00-00-a0-00-12-34";
        value["seqNumber"] = number;
        return value;
    }

    std::vector<Json::Value> downlinks;
};

TEST_F(PellmarConsoleTest, OnlyAnEnabledRelayTakesUplinks) {
    rapidjson::Document event;
    event.Parse(UPLINK);
    const struct {
        Json::Value enabled;
        const char* state;
    } cases[] = {{Json::Value(), "PellmarConsoleDisabled"},
                 {false, "PellmarConsoleDisabled"},
                 {"true", "PellmarConsoleDisabled"},
                 {true, "PellmarConsoleConnected"}};
    // Only a JSON true enables the relay: the string "true" leaves it disabled, and a disabled
    // relay drops the uplink instead of queueing it.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.state);
        enable(test.enabled);
        ScriptedConsole console;
        std::unique_ptr<PellmarConsole> relay = startedRelay(console);
        EXPECT_EQ(test.state, relay->stateName());
        relay->postUplink(event, 10);
        EXPECT_EQ(test.enabled.isBool() && test.enabled.asBool() ? 1u : 0u, relay->queuedCount());
    }
}

TEST_F(PellmarConsoleTest, ConsoleMessageCarriesTheUplinkAndTheGatewayPosition) {
    rapidjson::Document event;
    event.Parse(UPLINK);
    OneGatewayView gateways;
    EXPECT_EQ(parse(R"({"lat": 47.5, "long": 8.25, "data": "AQID", "time": 123456, "snr": 7.5, "rssi": -80,
                        "seqNumber": 12, "station": "00-80-00-00-a0-00-00-02", "devEUI": "00-80-00-00-a0-00-12-34",
                        "gateway": {"eui": "00-00-00-00-00-00-00-0a", "version": "2.0", "debugMode": false,
                                    "logLocation": "/var/log"}})"),
              buildConsoleUplink(event, 10, &gateways));
    // Without a known position: the integer 0.
    const Json::Value unknown = buildConsoleUplink(event, 11, &gateways);
    // Gateway 11 is unknown to the view, and a null view knows no gateway at all.
    EXPECT_TRUE(unknown["lat"].isInt());
    EXPECT_EQ(0, unknown["long"].asInt());
    EXPECT_TRUE(buildConsoleUplink(event, 10, nullptr)["lat"].isInt());
}

// Sixty-four messages fit; the sixty-fifth is refused and the queue keeps the first ones.
TEST_F(PellmarConsoleTest, TheQueueHoldsSixtyFourMessages) {
    ScriptedConsole console;
    std::unique_ptr<PellmarConsole> relay = startedRelay(console);
    for (int number = 1; number <= 64; ++number) EXPECT_TRUE(relay->enqueueUplink(message(number))) << number;
    EXPECT_FALSE(relay->enqueueUplink(message(65)));
    EXPECT_EQ(64u, relay->queuedCount());
}

TEST_F(PellmarConsoleTest, UplinksArePostedToTheConsoleAndItsDownlinksQueued) {
    // This test goes through the real HTTP client, which needs the shared handle; the relay gets
    // no poster, so it uses postWithSharedHttp.
    ASSERT_TRUE(createSharedHttp());
    HttpStandIn::Server server;
    // The relay's own HTTP client on the process's shared handle.
    PellmarConsole relay(PellmarConsole::HttpPost(), [this](Json::Value& request) {
        downlinks.push_back(request);
        return true;
    });
    relay.start();
    // Set after start, so it overrides the URL Init chose.
    relay.configure("vendor-token", server.url(PellmarConsole::PATH));
    const struct {
        int status;
        const char* answer;
        const char* downlink;  // null: none queued
    } cases[] = {
        {200, R"({"payload": "AQID", "port": 5, "ack": true})",
         R"({"data": "AQID", "data_size": 3, "deveui": "00-80-00-00-a0-00-12-34", "port": 5, "ack": true})"},
        {201, R"({"payload": "AQ", "port": 2, "ack": false})",
         R"({"data": "AQ==", "data_size": 1, "deveui": "00-80-00-00-a0-00-12-34", "port": 2, "ack": false})"},
        {200, R"({"payload": "", "port": 5})", nullptr},
        {200, R"({"payload": "not base64!", "port": 5})", nullptr},
        {200, "no json", nullptr},
    };
    std::size_t sent = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.answer);
        // Each case answers one message. A 201 counts as success too, and answers without a usable
        // payload, or not JSON at all, still succeed but queue no downlink.
        server.answer(test.status, test.answer);
        downlinks.clear();
        ASSERT_TRUE(relay.enqueueUplink(message(static_cast<int>(sent))));
        relay.step();
        ++sent;
        const std::vector<HttpStandIn::Request> requests = server.requests();
        ASSERT_EQ(sent, requests.size());
        EXPECT_EQ("POST", requests.back().method);
        EXPECT_EQ(PellmarConsole::PATH, requests.back().path);
        EXPECT_EQ("vendor-token", requests.back().header("authorization"));
        EXPECT_EQ("application/json", requests.back().header("content-type"));
        EXPECT_EQ(message(static_cast<int>(sent - 1)), parse(requests.back().body));
        if (test.downlink == nullptr) {
            EXPECT_TRUE(downlinks.empty());
        } else {
            ASSERT_EQ(1u, downlinks.size());
            EXPECT_EQ(parse(test.downlink), downlinks[0]);
        }
        EXPECT_EQ(0u, relay.failureCount());
    }
    releaseSharedHttp();
}

TEST_F(PellmarConsoleTest, ARefusalEndsTheAttemptsAndOtherFailuresAreTriedThreeTimes) {
    const struct {
        long status;
        std::size_t attempts;
    } cases[] = {{401, 1}, {503, 1}, {400, 3}, {302, 3}, {0, 3}};
    // Statuses above 400 stop after one attempt, while 400, a redirect and the 0 of a failed
    // transport use all three. Either way the message counts one failure and is gone from the
    // queue.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.status);
        ScriptedConsole console;
        console.statuses = {test.status};
        std::unique_ptr<PellmarConsole> relay = startedRelay(console);
        relay->enqueueUplink(message(1));
        relay->step();
        EXPECT_EQ(test.attempts, console.posts());
        EXPECT_EQ(1u, relay->failureCount());
        EXPECT_EQ(0u, relay->queuedCount());  // dropped after its attempts
    }
}

TEST_F(PellmarConsoleTest, AfterTenFailedMessagesRetriesWaitForADoublingBackOff) {
    HeldClock clock;
    ScriptedConsole console;
    console.statuses = {500};
    std::unique_ptr<PellmarConsole> relay = startedRelay(console);
    // Each message fails once with 500 and is not retried. The tenth failure reaches the limit and
    // sets the first retry time: a 5000 ms back-off plus up to 999 ms.
    for (int number = 0; number < 10; ++number) {
        relay->enqueueUplink(message(number));
        relay->step();
    }
    ASSERT_EQ(10u, console.posts());
    uint64_t wait = relay->retryTime() - clock.now();
    EXPECT_GE(wait, 5000u);
    EXPECT_LT(wait, 6000u);

    // Nothing is tried before the retry time; the message waits.
    relay->enqueueUplink(message(10));
    // Backing off, so this step changes state without taking the message.
    relay->step();
    EXPECT_EQ("PellmarConsoleDisconnected", relay->stateName());
    // One millisecond short of the retry time, Disconnected stays where it is.
    clock.advance(wait - 1);
    relay->step();
    relay->step();
    EXPECT_EQ(10u, console.posts());
    EXPECT_EQ(1u, relay->queuedCount());

    // At the retry time one message is tried; its failure doubles the wait.
    for (const uint64_t expected : {10000u, 20000u, 40000u, 80000u, 160000u, 320000u, 320000u}) {
        SCOPED_TRACE(expected);
        clock.advance(relay->retryTime() - clock.now());
        relay->step();
        EXPECT_EQ("PellmarConsoleConnected", relay->stateName());
        relay->enqueueUplink(message(11));
        const std::size_t before = console.posts();
        relay->step();
        EXPECT_EQ(before + 1, console.posts());
        wait = relay->retryTime() - clock.now();
        EXPECT_GE(wait, expected);
        EXPECT_LT(wait, expected + 1000);
        EXPECT_EQ(std::min<uint64_t>(expected * 2, 320000), relay->backoffMs());
        relay->step();
        EXPECT_EQ("PellmarConsoleDisconnected", relay->stateName());
    }

    // A message the console takes ends the back-off.
    console.statuses = {200};
    // The first step returns to Connected; the second sends the waiting message with success,
    // which resets the failures and the back-off.
    clock.advance(relay->retryTime() - clock.now());
    relay->step();
    relay->step();
    EXPECT_EQ(0u, relay->failureCount());
    EXPECT_EQ(5000u, relay->backoffMs());
    EXPECT_EQ(0u, relay->queuedCount());
    relay->enqueueUplink(message(12));
    relay->step();
    EXPECT_EQ("PellmarConsoleConnected", relay->stateName());
    EXPECT_EQ(0u, relay->queuedCount());
}

TEST_F(PellmarConsoleTest, TheRelayThreadSendsEveryQueuedMessage) {
    ScriptedConsole console;
    std::unique_ptr<PellmarConsole> relay = startedRelay(console);
    // Queued before the thread first waits: found all the same.
    relay->enqueueUplink(message(1));
    relay->enqueueUplink(message(2));
    // Published before the thread starts, since the thread reads the current relay on each loop
    // and idles while there is none.
    setCurrentPellmarConsole(relay.get());
    ThreadDescriptor descriptor;
    descriptor.entry = PellmarConsoleThread;
    ASSERT_EQ(0, startDetachedThread(descriptor));
    ASSERT_TRUE(NRV::Testing::waitFor([&] { return console.posts() == 2; }, 10000));
    relay->enqueueUplink(message(3));
    ASSERT_TRUE(NRV::Testing::waitFor([&] { return console.posts() == 3; }, 10000));
    // The third body recorded is message 3, so the queue was served in order.
    std::lock_guard<std::mutex> guard(console.mutex);
    EXPECT_EQ(3, console.bodies[2]["seqNumber"].asInt());
}

}  // namespace

namespace {

TEST_F(PellmarConsoleTest, UplinksAreQueuedWhileTheConsoleIsSlowToAnswer) {
    // The test holds gate, so the poster blocks inside its request until the test unlocks it.
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<int> posts{0};
    PellmarConsole relay(
        [&](const std::string&, const Json::Value&, Json::Value&, long& status) {
            ++posts;
            std::lock_guard<std::mutex> wait(gate);  // the console answers once the test lets it
            status = 200;
            return true;
        },
        [](Json::Value&) { return true; });
    relay.start();
    relay.enqueueUplink(message(1));
    setCurrentPellmarConsole(&relay);
    ThreadDescriptor descriptor;
    descriptor.entry = PellmarConsoleThread;
    ASSERT_EQ(0, startDetachedThread(descriptor));
    // Once the first POST is under way, the relay thread is stuck inside step.
    ASSERT_TRUE(NRV::Testing::waitFor([&] { return posts.load() == 1; }, 10000));

    // The request is still open: queueing does not wait for it.
    rapidjson::Document event;
    event.Parse(UPLINK);
    relay.postUplink(event, 10);
    EXPECT_TRUE(relay.enqueueUplink(message(3)));
    // The uplink from postUplink and message 3 both wait in the queue.
    EXPECT_EQ(2u, relay.queuedCount());
    held.unlock();
    EXPECT_TRUE(NRV::Testing::waitFor([&] { return posts.load() == 3; }, 10000));
    // Stopped here and not only in TearDown: the relay lives on this test's stack, and the thread
    // must end before the relay goes out of scope.
    requestProcessStop();
    EXPECT_TRUE(waitForThreadsToEnd(10000));
}

}  // namespace
