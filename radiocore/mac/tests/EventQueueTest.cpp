/*
 * These tests check the MQTT send queue shared by the whole process. queueMqttText and
 * queueMqttMessage build the topic from "lora/", an optional prefix and the event name, copy the
 * payload with a trailing zero byte and append the message. takeFront hands messages out one at a
 * time, and waitForMessage blocks a consumer until an append or the bound. An EventHold object
 * keeps its thread's events aside while it lives; release() returns them as a HeldEvents batch,
 * and appendAll() moves that batch onto the queue. Because the queue outlives each test, the
 * fixture drains it before and after, and EventHoldTest drains it itself.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Lora/EventQueue.h"

namespace {
namespace EventQueueCases {

// Every test starts and ends with an empty process-wide queue.
class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
    void TearDown() override { drain(); }

    // Takes messages until takeFront returns null, and returns them so a test can inspect what was
    // left.
    static std::vector<NRV::AutoPtr<MqttQueuedMessage>> drain() {
        std::vector<NRV::AutoPtr<MqttQueuedMessage>> taken;
        for (;;) {
            NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
            if (message.isNull()) return taken;
            taken.push_back(std::move(message));
        }
    }
};

TEST_F(EventQueueTest, TopicJoinsPrefixAndEvent) {
    struct Case {
        const char* prefix;
        const char* event;
        const char* topic;
    };
    const Case cases[] = {
        {"00-80-00-00-a0-00-12-34", "up", "lora/00-80-00-00-a0-00-12-34/up"},
        {"00-00-00-00-00-00-00-01/00-80-00-00-a0-00-12-34/7", "up",
         "lora/00-00-00-00-00-00-00-01/00-80-00-00-a0-00-12-34/7/up"},
        {"", "gateway_stats", "lora/gateway_stats"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(queueMqttText(c.prefix, c.event, "{}"));
        NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
        ASSERT_FALSE(message.isNull());
        EXPECT_EQ(c.topic, message->topic) << c.prefix;
    }
}

TEST_F(EventQueueTest, PayloadIsAPrivateCopyEndedByZero) {
    // Binary payloads may hold 0 bytes of their own.
    uint8_t payload[] = {0x02, 0x00, 0xff, 0x0a};
    ASSERT_TRUE(queueMqttMessage("eui", "mac_recv", payload, sizeof payload));
    std::memset(payload, 0x55, sizeof payload);  // the caller's buffer is reused at once

    NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
    ASSERT_FALSE(message.isNull());
    // `length` counts only the payload bytes. The trailing zero is extra and is compared below as
    // a fifth byte.
    ASSERT_EQ(4, message->length);
    const uint8_t expected[] = {0x02, 0x00, 0xff, 0x0a, 0x00};
    EXPECT_EQ(0, std::memcmp(expected, message->payload.get(), sizeof expected));
    // Exactly one message was queued.
    EXPECT_TRUE(mqttSendQueue().takeFront().isNull());
}

TEST_F(EventQueueTest, EmptyPayloadIsOneZeroByte) {
    // A null pointer with length 0 is accepted. Both forms give length 0 and a one-byte buffer
    // holding 0.
    ASSERT_TRUE(queueMqttMessage("eui", "cleared", nullptr, 0));
    ASSERT_TRUE(queueMqttText("eui", "cleared", ""));
    std::vector<NRV::AutoPtr<MqttQueuedMessage>> taken = drain();
    ASSERT_EQ(2u, taken.size());
    for (NRV::AutoPtr<MqttQueuedMessage>& message : taken) {
        EXPECT_EQ(0, message->length);
        ASSERT_FALSE(message->payload.isNull());
        EXPECT_EQ(0, message->payload[0]);
    }
}

TEST_F(EventQueueTest, InvalidPayloadIsRefusedAndNothingQueued) {
    const uint8_t payload[] = {1};
    EXPECT_FALSE(queueMqttMessage("eui", "up", payload, -1));
    // A negative length, or a null pointer with a nonzero length, is refused before anything is
    // queued.
    EXPECT_FALSE(queueMqttMessage("eui", "up", nullptr, 4));
    // One byte more than an MQTT packet carries with the topic "lora/kelp":
    // no broker could ever take it. Untouched anonymous pages cost no memory.
    const std::size_t tooLong = 268435455 - 4 - std::strlen("lora/kelp") + 1;
    void* pages = ::mmap(nullptr, tooLong, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, pages);
    EXPECT_FALSE(queueMqttMessage("", "kelp", static_cast<const uint8_t*>(pages), static_cast<int32_t>(tooLong)));
    // The same pages with a length of 1 are accepted, so only the size caused the refusal above.
    EXPECT_TRUE(queueMqttMessage("", "kelp", static_cast<const uint8_t*>(pages), 1));
    ::munmap(pages, tooLong);
    EXPECT_EQ(1u, mqttSendQueue().size());
}

TEST_F(EventQueueTest, EachProducersEventsComeOutInTheirOrder) {
    // 4 × 500 gives 2000 messages. Only the order within each producer is checked; the
    // interleaving across threads is not.
    const int producers = 4;
    const int perProducer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([p] {
            for (int i = 0; i < perProducer; ++i)
                queueMqttText("producer" + std::to_string(p), "up", std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<int> next(producers, 0);
    std::vector<NRV::AutoPtr<MqttQueuedMessage>> taken = drain();
    ASSERT_EQ(static_cast<std::size_t>(producers * perProducer), taken.size());
    for (const NRV::AutoPtr<MqttQueuedMessage>& message : taken) {
        // stoi stops at the "/" that follows the producer number.
        const int producer = std::stoi(message->topic.substr(std::strlen("lora/producer")));
        // The trailing zero lets stoi read the payload as text.
        const int sequence = std::stoi(reinterpret_cast<const char*>(message->payload.get()));
        EXPECT_EQ(next[producer], sequence) << message->topic;
        next[producer] = sequence + 1;
    }
}

// The consumer waits with a long bound; an append must end the wait at once,
// not when the bound runs out. The bound is long enough that no host, however
// loaded, takes half of it to deliver the wake-up.
TEST_F(EventQueueTest, AppendWakesTheWaitingConsumer) {
    using Clock = std::chrono::steady_clock;
    const uint32_t bound = 60000;
    const Clock::time_point start = Clock::now();
    std::thread producer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queueMqttText("eui", "up", "{}");
    });
    const bool woken = mqttSendQueue().waitForMessage(bound);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    producer.join();
    EXPECT_TRUE(woken);
    // 60000 / 2 = 30000 ms, far beyond the producer's 20 ms delay.
    EXPECT_LT(waited, bound / 2);
    EXPECT_EQ(1u, drain().size());
}

TEST_F(EventQueueTest, WaitReturnsAtOnceWithARecordAndTimesOutWithout) {
    // With an empty queue, the 10 ms wait ends false.
    EXPECT_FALSE(mqttSendQueue().waitForMessage(10));
    ASSERT_TRUE(queueMqttText("eui", "up", "{}"));
    // Queued before the wait began: nothing is left to signal it.
    EXPECT_TRUE(mqttSendQueue().waitForMessage(0));
}

}  // namespace EventQueueCases
}  // namespace

namespace {
namespace EventQueueCases {

// The prefixes of the queued "up" events, in order.
std::vector<std::string> drainedPrefixes() {
    const std::string root = "lora/";
    const std::string event = "/up";
    std::vector<std::string> prefixes;
    for (;;) {
        NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
        if (message.isNull()) return prefixes;
        const std::string& topic = message->topic;
        // Assumes every queued topic ends in "/up". For example, "lora/a/up" gives "a".
        prefixes.push_back(topic.substr(root.size(), topic.size() - root.size() - event.size()));
    }
}

TEST(EventHoldTest, AHoldKeepsOnlyItsOwnThreadsEventsUntilItEnds) {
    // Clears anything an earlier test left behind.
    drainedPrefixes();
    {
        EventHold outer;
        queueMqttText("a", "up", "{}");
        {
            EventHold inner;  // nested: the outer hold keeps the events
            queueMqttText("b", "up", "{}");
            // An inner hold inside an outer one returns nothing; its events stay with the outer
            // hold.
            EXPECT_FALSE(inner.release());
        }
        // Another thread's event is not held and reaches the queue at once.
        std::thread([] { queueMqttText("other thread", "up", "{}"); }).join();
        EXPECT_EQ(1u, mqttSendQueue().size());

        const std::shared_ptr<HeldEvents> held = outer.release();
        ASSERT_TRUE(held);
        EXPECT_EQ(2u, held->size());
        queueMqttText("after release", "up", "{}");
        // Moves the batch onto the queue behind what was already there, and empties the batch.
        mqttSendQueue().appendAll(*held);
        EXPECT_TRUE(held->empty());
    }
    {
        EventHold unreleased;
        queueMqttText("kept to the end", "up", "{}");
        // The hold is still alive, so its event is not yet on the queue.
        EXPECT_EQ(4u, mqttSendQueue().size());
    }
    // A hold that ends without release() still delivers its events. Held events land after those
    // appended directly while they were held.
    EXPECT_EQ((std::vector<std::string>{"other thread", "after release", "a", "b", "kept to the end"}), drainedPrefixes());
}

}  // namespace EventQueueCases
}  // namespace
