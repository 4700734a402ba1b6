// Downlink requests of the applications: "down" and "clear" topics and the
// requests given without a device.
#include <functional>

#include "Device/DownlinkRequest.h"
#include "DownlinkTestSupport.h"
#include "Util/Base64.h"

namespace DownlinkTest {
namespace {

using GatewayTest::takeEvents;

const std::string DOWN_TOPIC = "lora/00800000a0001234/down";

class DownlinkRequestTest : public DownlinkFixture {
protected:
    const Lora::FrameApplicationData* head() {
        return controller().queue().empty() ? nullptr : &controller().queue().front();
    }
};

TEST_F(DownlinkRequestTest, DownMessagesAreCheckedBeforeAnythingIsStored) {
    using Entry = Lora::FrameApplicationData;
    const struct Case {
        const char* name;
        const char* payload;
        const char* log;  // expected in the log
        std::function<void(const Entry&, const Json::Value& event)> check;  // null: refused
    } cases[] = {
        {"port as text", R"({"port": "5", "data": "AQID"})", "|QUEUE|Created downlink record ID:",
         [](const Entry& entry, const Json::Value& event) {
             EXPECT_EQ("010203", hex(entry.data, entry.length));
             EXPECT_EQ(5, entry.port);
             EXPECT_FALSE(entry.confirmed);
             EXPECT_TRUE(event["port"].isInt());
             EXPECT_EQ(5, event["port"].asInt());
             EXPECT_EQ(3, event["data_size"].asInt());
             EXPECT_EQ("00800000a0001234", event["deveui"].asString());
             EXPECT_EQ(entry.queueId, event["id"].asInt());
             EXPECT_EQ((std::vector<std::string>{"data", "data_size", "deveui", "id", "port"}),
                       event.getMemberNames());
         }},
        {"MAC commands on port 0", R"({"port": 0, "data": "Bg=="})", "|QUEUE-TX|MAC Command: ",
         [](const Entry& entry, const Json::Value&) {
             EXPECT_EQ(0, entry.port);
             EXPECT_EQ("06", hex(entry.data, entry.length));
         }},
        {"confirmed with its limits", R"({"port": 9, "data": "", "ack": true, "ack_retries": 3, "rx_wnd": 2})",
         "Created downlink record",
         [](const Entry& entry, const Json::Value&) {
             EXPECT_TRUE(entry.confirmed);
             EXPECT_EQ(3, entry.retryMaximum);
             EXPECT_EQ(Entry::RX2_ONLY, entry.receiveWindow);
             EXPECT_EQ(0, entry.length);
         }},
        {"defaults for odd limits", R"({"data": "AQ==", "ack_retries": "5", "rx_wnd": 3})", "Created downlink record",
         [](const Entry& entry, const Json::Value&) {
             EXPECT_EQ(1, entry.port);
             EXPECT_EQ(8, entry.retryMaximum);
             EXPECT_EQ(Entry::ANY_WINDOW, entry.receiveWindow);
         }},
        {"not JSON", R"({"port": 1, "data")", "Dropping downstream message - Unable parse text as JSON", nullptr},
        {"no data", R"({"port": 1})", "Dropping downstream message - 'data' member not found in json", nullptr},
        {"not Base64", R"({"data": "!!!!"})", "Dropping downstream message - Unable parse 'data' as base64", nullptr},
        {"data not a text", R"({"data": [1, 2]})", "'data' must be a Base64 text", nullptr},
        {"port above 255", R"({"port": 256, "data": "AQ=="})", "'port' must be 0 to 255", nullptr},
        {"negative port", R"({"port": -1, "data": "AQ=="})", "'port' must be 0 to 255", nullptr},
        {"port text not a number", R"({"port": "5x", "data": "AQ=="})", "'port' is not a decimal number", nullptr},
        {"ack not a boolean", R"({"port": 1, "data": "AQ==", "ack": "yes"})", "'ack' must be true or false",
         nullptr},
        {"another device", R"({"data": "AQ==", "deveui": "00800000a0009999"})", "'deveui' does not name the device",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->clearDownlinkQueue();
        database->deleteQueuedDownlink(-1, DEV_EUI);
        takeEvents();

        DatabaseTest::LogCapture log;
        handleDownstreamMessage(DOWN_TOPIC, c.payload);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        const auto events = takeEvents();
        if (!c.check) {
            EXPECT_EQ(nullptr, head());
            EXPECT_EQ(0u, storedQueueRows());
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_NE(nullptr, head());
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic("down_queued"), events[0].topic);
        const Json::Value event = parseJson(events[0].payload);
        EXPECT_EQ((DatabaseTest::Rows{{std::to_string(head()->queueId)}}), rows("SELECT id FROM downlink_queue;"));
        c.check(*head(), event);
    }
}

TEST_F(DownlinkRequestTest, TopicNamesTheDevice) {
    const struct Case {
        const char* topic;
        const char* log;
        bool queued;
    } cases[] = {
        {"lora/00800000a0001234/down", "Created downlink record", true},
        {"lora/00-80-00-00-A0-00-12-34/DOWN", "Created downlink record", true},
        {"lora/1234/down", "Device EUI not found in message topic", false},
        {"lora/down", "Device EUI not found in message topic", false},
        {"lora/00800000a000123z/down", "Device EUI could not be parsed", false},
        {"lora/00800000a0009999/down", "Device '00800000a0009999' is not available", false},
        {"lora/00800000a0001234/up", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        device->clearDownlinkQueue();
        DatabaseTest::LogCapture log;
        handleDownstreamMessage(c.topic, R"({"data": "AQ=="})");
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        EXPECT_EQ(c.queued, !controller().queue().empty());
    }
    std::string kelp;
    downlinkLinks().handleKelpMessage = [&kelp](const std::string& topic, const std::string& payload) {
        kelp = topic + " " + payload;
    };
    handleDownstreamMessage("lora/kelp", "{}");
    EXPECT_EQ("lora/kelp {}", kelp);
}

TEST_F(DownlinkRequestTest, FullQueueDropsTheRequestAndSaysSo) {
    setKey("lora", "deviceQueueSize", 2);
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "AQ=="})");
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "Ag=="})");
    takeEvents();

    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "Aw==", "port": "7"})");
    const auto events = takeEvents();
    ASSERT_EQ((std::vector<std::string>{topic("down_dropped"), topic("queue_full")}), topics(events));
    EXPECT_EQ("Aw==", parseJson(events[0].payload)["data"].asString());
    EXPECT_EQ("", events[1].payload);
    EXPECT_EQ(2u, storedQueueRows());
    EXPECT_EQ(2u, controller().queue().size());
}

TEST_F(DownlinkRequestTest, RequestsWithoutADeviceAreFoundByTheirEui) {
    Json::Value unknown = parseJson(R"({"deveui": "00-80-00-00-a0-00-99-99", "data": "AQ=="})");
    int64_t identifier = 5;
    DatabaseTest::LogCapture log;
    EXPECT_FALSE(queueDownlinkFromJson(nullptr, unknown, identifier));
    EXPECT_EQ(0, identifier);
    EXPECT_TRUE(log.contains("Failed to find device"));

    Json::Value negative = parseJson(R"({"deveui": "00-80-00-00-a0-00-12-34", "data": "AQID", "data_size": -3})");
    EXPECT_FALSE(queueDownlinkFromJson(nullptr, negative, identifier));
    EXPECT_TRUE(log.contains("'data_size' must be a whole number"));
    EXPECT_EQ(nullptr, head());

    // A request without "data_size" keeps its whole payload.
    Json::Value known = parseJson(R"({"deveui": "00-80-00-00-a0-00-12-34", "data": "AQID", "port": 2})");
    ASSERT_TRUE(queueDownlinkFromJson(nullptr, known, identifier));
    EXPECT_GT(identifier, 0);
    EXPECT_EQ(identifier, known["id"].asInt64());
    ASSERT_NE(nullptr, head());
    EXPECT_EQ("010203", hex(head()->data, head()->length));
    EXPECT_EQ(identifier, head()->queueId);
}

TEST_F(DownlinkRequestTest, OverlongPayloadIsDroppedWithoutARow) {
    Json::Value request(Json::objectValue);
    request["data"] = base64Encode(std::vector<uint8_t>(243, 1).data(), 243, true);
    int64_t identifier = 0;
    EXPECT_FALSE(queueDownlinkFromJson(device, request, identifier));
    EXPECT_EQ(0u, storedQueueRows());
    const auto events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(topic("down_dropped"), events[0].topic);
    EXPECT_EQ(243, parseJson(events[0].payload)["data_size"].asInt());
}

TEST_F(DownlinkRequestTest, ClearEmptiesQueueAndTableAndAlwaysAnswers) {
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "AQ=="})");
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "Ag=="})");
    takeEvents();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "two queued" : "already empty");
        handleDownstreamMessage("lora/00800000a0001234/clear", "");
        EXPECT_TRUE(controller().queue().empty());
        EXPECT_EQ(0u, storedQueueRows());
        const auto events = takeEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic("cleared"), events[0].topic);
        EXPECT_EQ("", events[0].payload);
    }
}

}  // namespace
}  // namespace DownlinkTest
