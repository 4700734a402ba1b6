// The event-queue thread popping the real list of redis-server.
#include "EventQueue.h"
#include "EventQueueHandler.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "RecordingBus.h"
#include "ServiceRig.h"

namespace {

class EventQueueTest : public ::testing::Test {
protected:
    // Each test points the queue singleton at this rig's socket, with 2, before any handler is
    // made.
    void SetUp() override { EventQueue::instance().setup(m_redis.socketPath(), 2); }

    // Stops the handler on another thread; false when that takes too long.
    static bool stopsInTime(EventQueueHandler& handler) {
        // Run on another thread so a stop that never returns fails the check rather than blocking
        // here first.
        auto stopped = std::async(std::launch::async, [&handler] { handler.stop(); });
        return stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    NRV::Testing::RedisRig m_redis;
    RecordingBus m_bus;
};

TEST_F(EventQueueTest, EntriesAreTakenInTheOrderTheyWerePushedUntilStopped) {
    ASSERT_TRUE(m_redis.start());
    NRV::SCADA::Database writer;
    writer.setup(m_redis.socketPath(), 2);
    // lpush adds at the head of the list, so getting a, then c, shows the handler takes from the
    // tail. The entry b has a bad payload and is refused.
    ASSERT_EQ(0, writer.lpush(EventQueue::QUEUE_KEY, R"({"id":"a","payload":"0102A0:10"})"));
    ASSERT_EQ(0, writer.lpush(EventQueue::QUEUE_KEY, R"({"id":"b","payload":"bad"})"));
    ASSERT_EQ(0, writer.lpush(EventQueue::QUEUE_KEY, R"({"id":"c","payload":":"})"));

    NRV::Testing::LogCapture log;
    EventQueueHandler handler(&m_bus);
    ASSERT_TRUE(handler.start());
    ASSERT_TRUE(NRV::Testing::waitFor([this] { return m_bus.messages().size() >= 2; }, 20000));
    const auto messages = m_bus.messages();
    // Exactly two messages: b is logged and dropped, not turned into a message.
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("a", messages[0].id);
    EXPECT_EQ(DownlinkSendRequest, messages[0].type);
    EXPECT_EQ("c", messages[1].id);
    EXPECT_EQ(DownlinkClearRequest, messages[1].type);

    ASSERT_TRUE(stopsInTime(handler));
    EXPECT_TRUE(log.contains("[EVENTQUEUE-HANDLER] EventQueue Handler thread has been stopped")) << log.text();
    // An entry pushed after stop is still in the list when brpop reads it back (timeout 1), so the
    // stopped thread no longer pops.
    ASSERT_EQ(0, writer.lpush(EventQueue::QUEUE_KEY, R"({"id":"d","payload":":"})"));
    std::string left;
    EXPECT_EQ(0, writer.brpop(EventQueue::QUEUE_KEY, 1, &left));
    EXPECT_EQ(R"({"id":"d","payload":":"})", left);
    EXPECT_EQ(2u, m_bus.messages().size());
}

// Without a server every pop fails at once: the thread must wait between
// attempts rather than spin, and still stop promptly.
TEST_F(EventQueueTest, ServerAwayCostsNoProcessorTime) {
    EventQueueHandler handler(&m_bus);
    // The rig is never started here, so every pop fails; the CPU time spent over 2 s of that must
    // stay under 0.4 s.
    const double before = NRV::Testing::processCpuSeconds(::getpid());
    ASSERT_TRUE(handler.start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = NRV::Testing::processCpuSeconds(::getpid()) - before;
    EXPECT_TRUE(stopsInTime(handler));
    EXPECT_LT(used, 0.4);
    EXPECT_TRUE(m_bus.messages().empty());
}

}  // namespace
