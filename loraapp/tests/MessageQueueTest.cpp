// Delivery of received messages to the registered handlers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "LoraApp/MessageQueue.h"
#include "nrv/JsonNesting.h"

namespace {

// A Recorder stores each topic split into segments and counts JSON object payloads; when throws is
// set it records first, then throws.
struct Recorder : NRV::MessageQueue::Handler {
    explicit Recorder(bool throws = false) : throws(throws) {}
    void handle(const std::vector<std::string>& topic, const rapidjson::Document& document) override {
        topics.push_back(topic);
        objects += document.IsObject() ? 1 : 0;
        if (throws) throw std::runtime_error("handler failed");
    }
    bool throws;
    std::vector<std::vector<std::string>> topics;
    int objects = 0;
};

void deliver(const std::string& topic, const std::string& payload) {
    NRV::MessageQueue::deliver(topic, payload.data(), payload.size());
}

// Handlers are called in the order they were built and a destroyed one is never called. The topic
// is split on '/'. An exception from a handler ends delivery of that message, so later handlers
// miss it.
TEST(MessageQueueDelivery, EveryHandlerInOrderUntilOneThrows) {
    Recorder first;
    Recorder thrower(true);
    Recorder last;
    {
        Recorder gone;
    }
    deliver("lora/00-80-00-00-00-00-00-01/up", "{\"port\":1}");
    ASSERT_EQ(1u, first.topics.size());
    EXPECT_EQ((std::vector<std::string>{"lora", "00-80-00-00-00-00-00-01", "up"}), first.topics[0]);
    EXPECT_EQ(1, first.objects);
    EXPECT_EQ(1u, thrower.topics.size());
    EXPECT_TRUE(last.topics.empty()) << "handlers after a throwing one are skipped for that message";
}

// The parse error is logged with its byte offset; an empty payload is dropped as well.
TEST(MessageQueueDelivery, UnparsableJsonIsLoggedAndDropped) {
    NRV::Testing::LogCapture log;
    Recorder handler;
    deliver("lora/x/up", "{\"port\":");
    deliver("lora/x/up", "");
    EXPECT_TRUE(handler.topics.empty());
    EXPECT_TRUE(log.contains("JSON parse error (offset 8): ")) << log.text();
    deliver("lora/x/up", "[1]");
    EXPECT_EQ(1u, handler.topics.size()) << "valid JSON that is no object still reaches the handlers";
    EXPECT_EQ(0, handler.objects);
}

// The quoted string is exactly JSON_MESSAGE_MAX_BYTES long (two quotes plus MAX - 2 characters),
// so one more byte makes it too long and it is dropped with the topic logged.
TEST(MessageQueueDelivery, MessagesLongerThanTheLimitAreDroppedUnread) {
    NRV::Testing::LogCapture log;
    Recorder handler;
    const std::string filled = "\"" + std::string(NRV::JSON_MESSAGE_MAX_BYTES - 2, 'x') + "\"";
    deliver("lora/kelp", filled + " ");
    EXPECT_TRUE(handler.topics.empty());
    EXPECT_TRUE(log.contains("Message on lora/kelp dropped")) << log.text();
    deliver("lora/kelp", filled);
    EXPECT_EQ(1u, handler.topics.size());
}

// Without a connected client publish returns false, yet shutdown still returns true.
TEST(MessageQueueDelivery, NothingPublishedWithoutAClient) {
    rapidjson::Document document(rapidjson::kObjectType);
    EXPECT_FALSE(NRV::MessageQueue::publish("lora/x/down", document));
    EXPECT_TRUE(NRV::MessageQueue::shutdown());
}

}  // namespace
