#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BusProcessor.h"
#include "LogCapture.h"

namespace {

using NRV::Testing::LogCapture;

// Records what it receives and may push one further message when it does.
class RecordingConsumer : public IBusConsumer {
public:
    RecordingConsumer(std::string name, std::vector<std::string>& journal)
        : m_name(std::move(name)), m_journal(journal) {}

    void consume(BusMessage& message) override {
        m_journal.push_back(m_name + ":" + std::to_string(message.type) + ":" + message.id + ":" +
                            (message.document.IsObject() && message.document.HasMember("n")
                                 ? std::to_string(message.document["n"].GetInt())
                                 : std::string("-")));
        if (m_bus != nullptr && message.type == m_pushOnType)
            m_bus->push(BusMessage(m_pushType, BUS_SUBSYSTEM_LORAWAN, message.id));
    }

    void pushOn(int32_t type, IBus* bus, int32_t pushType) {
        m_pushOnType = type;
        m_bus = bus;
        m_pushType = pushType;
    }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    IBus* m_bus = nullptr;
    int32_t m_pushOnType = -1;
    int32_t m_pushType = -1;
};

BusMessage withNumber(int32_t type, const std::string& id, int n) {
    BusMessage message(type, BUS_SUBSYSTEM_LORAWAN, id);
    message.document.SetObject();
    message.document.AddMember("n", n, message.document.GetAllocator());
    return message;
}

TEST(BusProcessorTest, DeliversInRegistrationOrderAndConsumerPushesNextPass) {
    std::vector<std::string> journal;
    RecordingConsumer database("db", journal);
    RecordingConsumer handler("mqtt", journal);
    BusProcessor bus;
    bus.addConsumer(UplinkDecoded, &database);
    bus.addConsumer(UplinkDecoded, &handler);
    bus.addConsumer(DownlinkSendStatus, &database);
    handler.pushOn(UplinkDecoded, &bus, DownlinkSendStatus);

    bus.push(withNumber(UplinkDecoded, "a", 1));
    bus.push(withNumber(7, "lost", 0));  // no consumer: dropped
    bus.push(withNumber(UplinkDecoded, "b", 2));
    bus.process();
    EXPECT_EQ(journal, (std::vector<std::string>{"db:1:a:1", "mqtt:1:a:1", "db:1:b:2", "mqtt:1:b:2"}));

    journal.clear();
    bus.process();
    EXPECT_EQ(journal, (std::vector<std::string>{"db:5:a:-", "db:5:b:-"}));
    journal.clear();
    bus.process();
    EXPECT_TRUE(journal.empty());
}

TEST(BusProcessorTest, QueuedCopyIsIndependentOfTheProducersMessage) {
    std::vector<std::string> journal;
    RecordingConsumer consumer("c", journal);
    BusProcessor bus;
    bus.addConsumer(UplinkReceived, &consumer);
    {
        BusMessage message = withNumber(UplinkReceived, "x", 1);
        bus.push(message);
        message.document["n"] = 2;
        message.id = "changed";
    }
    bus.process();
    EXPECT_EQ(journal, std::vector<std::string>{"c:0:x:1"});
}

// A stop asked for during a pass ends it after the message in hand; the
// rest of the pass and what is queued behind it are dropped, not delivered.
TEST(BusProcessorTest, StopEndsThePassAfterTheMessageInHand) {
    std::vector<std::string> journal;
    RecordingConsumer consumer("c", journal);
    BusProcessor bus;
    bus.addConsumer(UplinkReceived, &consumer);
    for (int n = 1; n <= 4; ++n)
        bus.push(withNumber(UplinkReceived, "x", n));
    EXPECT_EQ(bus.process([&] { return journal.size() == 2; }), 2u);
    EXPECT_EQ(journal, (std::vector<std::string>{"c:0:x:1", "c:0:x:2"}));

    bus.push(withNumber(UplinkReceived, "y", 5));
    EXPECT_EQ(bus.clear(), 1u);
    EXPECT_EQ(bus.process(), 0u);
    EXPECT_EQ(journal.size(), 2u);
}

// Work from outside that arrives faster than it is taken fills the queue to
// a bound and is dropped beyond it; what consumers push is always queued,
// and the queue takes work again once a pass has taken it.
TEST(BusProcessorTest, QueueOfWorkFromOutsideIsBounded) {
    std::vector<std::string> journal;
    RecordingConsumer consumer("c", journal);
    BusProcessor bus;
    for (int32_t type : {UplinkReceived, UplinkDecoded, DownlinkSendRequest, DownlinkClearRequest})
        bus.addConsumer(type, &consumer);
    const auto sized = [](int32_t type, int n) {
        BusMessage message = withNumber(type, "x", n);
        const std::string filler(1024 * 1024, 'f');
        message.document.AddMember("filler", rapidjson::Value(filler.c_str(), message.document.GetAllocator()),
                                   message.document.GetAllocator());
        return message;
    };
    // Twice the bound, in messages of a megabyte.
    const int sent = static_cast<int>(2 * BusProcessor::MAX_QUEUED_INTAKE_BYTES / (1024 * 1024));
    LogCapture log;
    for (int n = 0; n < sent; ++n) bus.push(sized(n % 2 ? UplinkReceived : DownlinkSendRequest, n));
    bus.push(sized(DownlinkClearRequest, -1));
    bus.push(sized(UplinkDecoded, -2));
    bus.process();
    NRV::Logger::flush();
    EXPECT_GT(journal.size(), 2u);
    EXPECT_LT(journal.size(), static_cast<std::size_t>(sent / 2 + 1));
    EXPECT_EQ(journal.back(), "c:1:x:-2");
    const std::string text = log.text();
    EXPECT_NE(text.find("[BUS] Queue full"), std::string::npos) << text;
    EXPECT_NE(text.find("[BUS] " + std::to_string(sent + 2 - journal.size()) +
                        " uplinks and downlink requests dropped while the queue was full"),
              std::string::npos)
        << text;

    journal.clear();
    bus.push(sized(UplinkReceived, 7));
    bus.process();
    EXPECT_EQ(journal, std::vector<std::string>{"c:0:x:7"});
}

// A burst of queued uplinks must not cost a 64 KB pool chunk each, whether
// parsed by a producer or copied.
TEST(BusProcessorTest, QueuedMessageCostsAboutItsDocument) {
    BusMessage message(UplinkReceived, BUS_SUBSYSTEM_LORAWAN, "00-11-22-33-44-55-66-77");
    message.document.Parse(R"({"tmst":1,"time":"2026-01-01T00:00:00Z","freq":868.5,"rssi":-48,"lsnr":9.5,)"
                           R"("deveui":"00-11-22-33-44-55-66-77","gweui":"00-80-00-00-a0-00-1d-0c","port":5,)"
                           R"("fcnt":42,"data":"AQIDBAUGBwgJCgs="})");
    EXPECT_LE(message.heldBytes(), 2048u);
    BusMessage copy(message);
    EXPECT_LE(copy.heldBytes(), 2048u);
    EXPECT_EQ(copy.document["data"].GetString(), std::string("AQIDBAUGBwgJCgs="));

    // A large document takes the chunks it needs.
    BusMessage large(UplinkDecoded, BUS_SUBSYSTEM_LORAWAN, "x");
    large.document.SetArray();
    for (int i = 0; i < 2000; ++i)
        large.document.PushBack(rapidjson::Value(std::to_string(i).c_str(), large.document.GetAllocator()),
                                large.document.GetAllocator());
    const BusMessage largeCopy(large);
    EXPECT_EQ(largeCopy.document.Size(), 2000u);
    EXPECT_EQ(largeCopy.document[1999].GetString(), std::string("1999"));
}

}  // namespace
