// Downlink requests of the applications: "down" and "clear" topics and the
// requests given without a device.
#include <functional>

#include "Device/DownlinkRequest.h"
#include "Device/DownlinkRequestReader.h"
#include "DownlinkTestSupport.h"
#include "Util/Base64.h"
#include "nrv/JsonNesting.h"
#include "nrv/StrictJson.h"

namespace DownlinkTest {
namespace {
namespace DownlinkRequestCases {

using GatewayTest::takeEvents;

// Names the fixture's device in the compact EUI form; the dashed uppercase form is accepted too,
// as TopicNamesTheDevice shows.
const std::string DOWN_TOPIC = "lora/00800000a0001234/down";

class DownlinkRequestTest : public DownlinkFixture {
protected:
    const Lora::FrameApplicationData* head() {
        // Null on an empty queue so callers can assert before dereferencing.
        return controller().queue().empty() ? nullptr : &controller().queue().front();
    }
};

TEST_F(DownlinkRequestTest, DownMessagesAreQueuedAsTheyAsk) {
    using Entry = Lora::FrameApplicationData;
    const struct Case {
        const char* name;
        const char* payload;
        const char* log;  // expected in the log
        // Gets the queued entry and the parsed down_queued event of its case.
        std::function<void(const Entry&, const Json::Value& event)> check;
    } cases[] = {
        {"port as text", R"({"port": "5", "data": "AQID"})", "|QUEUE|Created downlink record ID:",
         [](const Entry& entry, const Json::Value& event) {
             EXPECT_EQ("010203", hex(entry.data, entry.length));
             EXPECT_EQ(5, entry.port);
             EXPECT_FALSE(entry.confirmed);
             // A port given as text is stored and echoed back as a number.
             EXPECT_TRUE(event["port"].isInt());
             EXPECT_EQ(5, event["port"].asInt());
             EXPECT_EQ(3, event["data_size"].asInt());
             EXPECT_EQ("00800000a0001234", event["deveui"].asString());
             EXPECT_EQ(entry.queueId, event["id"].asInt());
             // JsonCpp returns object member names sorted, so this checks the exact set of members
             // the event carries.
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
             // rx_wnd 2 keeps the downlink to RX2, and ack_retries sets retryMaximum.
             EXPECT_EQ(Entry::RX2_ONLY, entry.receiveWindow);
             EXPECT_EQ(0, entry.length);
         }},
        {"defaults, and a window beyond RX2 means either", R"({"data": "AQ==", "rx_wnd": 3})",
         "Created downlink record",
         [](const Entry& entry, const Json::Value&) {
             // Without port or ack_retries, port 1 and 8 retries are used.
             EXPECT_EQ(1, entry.port);
             EXPECT_EQ(8, entry.retryMaximum);
             EXPECT_EQ(Entry::ANY_WINDOW, entry.receiveWindow);
         }},
        // A message's payload is taken whole, whatever "data_size" says.
        {"small data_size", R"({"data": "AQID", "data_size": 1, "port": 2})", "Created downlink record",
         [](const Entry& entry, const Json::Value& event) {
             // The three decoded bytes win over the stated data_size of 1, and the event reports
             // 3.
             EXPECT_EQ("010203", hex(entry.data, entry.length));
             EXPECT_EQ(3, event["data_size"].asInt());
         }},
        {"unpadded Base64 and members of its own", R"({"data": "AQI", "note": {"from": "app"}})",
         "Created downlink record",
         [](const Entry& entry, const Json::Value& event) {
             // Missing padding is accepted, and members the device does not use ride along into
             // the event.
             EXPECT_EQ("0102", hex(entry.data, entry.length));
             EXPECT_EQ("app", event["note"]["from"].asString());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the in-memory queue, the table and pending events so the case sees exactly one
        // new entry, one row and one event.
        device->clearDownlinkQueue();
        database->deleteQueuedDownlink(-1, DEV_EUI);
        takeEvents();

        DatabaseTest::LogCapture log;
        handleDownstreamMessage(DOWN_TOPIC, c.payload);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        const auto events = takeEvents();
        ASSERT_NE(nullptr, head()) << log.text();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic("down_queued"), events[0].topic);
        const Json::Value event = parseJson(events[0].payload);
        // The table holds exactly one row, whose id is the queued entry's queueId.
        EXPECT_EQ((DatabaseTest::Rows{{std::to_string(head()->queueId)}}), rows("SELECT id FROM downlink_queue;"));
        c.check(*head(), event);
    }
}

// Anything but a well-formed request is refused before anything is stored,
// and the application is told why.
TEST_F(DownlinkRequestTest, MalformedDownMessagesAreRefusedWithTheirReason) {
    // 243 bytes, one more than the largest accepted payload, encoded with padding.
    const std::string tooLong(base64Encode(std::vector<uint8_t>(243, 1).data(), 243, true));
    // Parsing is strict: trailing text, trailing commas, a second document, comments, duplicate
    // keys, single quotes, empty text, an embedded NUL and a bare string are all unparsable. Depth
    // is counted while reading: the unclosed case is one object plus 64 arrays, 65 levels, and
    // fails on depth rather than as truncated. Types are exact: 5.0 is not a whole port, 1 is not
    // a boolean ack, and a text port is range checked like a number.
    const struct Case {
        std::string payload;
        const char* reason;
    } cases[] = {
        {R"({"port": 1, "data")", "Unable parse text as JSON"},
        {R"({"data":"AAAA"}x)", "Unable parse text as JSON"},
        {R"({"data":"AAAA",})", "Unable parse text as JSON"},
        {R"({"data":"AAAA"} {"data":"AQ=="})", "Unable parse text as JSON"},
        {R"({"data":"AAAA" /* note */})", "Unable parse text as JSON"},
        {R"({"data":"AAAA","data":"AQ=="})", "Unable parse text as JSON"},
        {R"({'data':'AAAA'})", "Unable parse text as JSON"},
        {"", "Unable parse text as JSON"},
        {std::string("{\"data\":\"AAAA\"}\0{}", 18), "Unable parse text as JSON"},
        {R"("AAAA")", "Unable parse text as JSON"},
        {std::string(65, '[') + std::string(65, ']'), "arrays and objects nest deeper than 64 levels"},
        {R"({"data":"AAAA","x":)" + std::string(64, '['), "arrays and objects nest deeper than 64 levels"},
        {R"([{"data":"AAAA"}])", "'data' member not found in json"},
        {R"({"port": 1})", "'data' member not found in json"},
        {R"({"data": "!!!!"})", "Unable parse 'data' as base64"},
        {R"({"data": "AA==AAAA"})", "Unable parse 'data' as base64"},
        {R"({"data": "AQ="})", "Unable parse 'data' as base64"},
        {R"({"data": "AQID\"BA"})", "Unable parse 'data' as base64"},
        {R"({"data": [1, 2]})", "'data' must be a Base64 text"},
        {R"({"data": null})", "'data' must be a Base64 text"},
        {R"({"data": "AQ==", "data_size": "1"})", "'data_size' must be a whole number"},
        {R"({"data": "AQ==", "data_size": -1})", "'data_size' must be a whole number"},
        {R"({"data": ")" + tooLong + "\"}", "'data' holds more than 242 bytes"},
        {R"({"data": ")" + tooLong + tooLong + "\"}", "'data' holds more than 242 bytes"},
        {R"({"data": "AQ==", "port": true})", "'port' must be a whole number or a decimal text"},
        {R"({"data": "AQ==", "port": null})", "'port' must be a whole number or a decimal text"},
        {R"({"data": "AQ==", "port": []})", "'port' must be a whole number or a decimal text"},
        {R"({"data": "AQ==", "port": {}})", "'port' must be a whole number or a decimal text"},
        {R"({"data": "AQ==", "port": 5.0})", "'port' must be a whole number or a decimal text"},
        {R"({"data": "AQ==", "port": 256})", "'port' must be 0 to 255"},
        {R"({"data": "AQ==", "port": -1})", "'port' must be 0 to 255"},
        {R"({"data": "AQ==", "port": "256"})", "'port' must be 0 to 255"},
        {R"({"data": "AQ==", "port": "5x"})", "'port' is not a decimal number"},
        {R"({"data": "AQ==", "port": ""})", "'port' is not a decimal number"},
        {R"({"data": "AQ==", "ack": "yes"})", "'ack' must be true or false"},
        {R"({"data": "AQ==", "ack": 1})", "'ack' must be true or false"},
        {R"({"data": "AQ==", "ack_retries": "5"})", "'ack_retries' must be 0 to 255"},
        {R"({"data": "AQ==", "ack_retries": 256})", "'ack_retries' must be 0 to 255"},
        {R"({"data": "AQ==", "rx_wnd": "1"})", "'rx_wnd' must be a whole number"},
        {R"({"data": "AQ==", "id": "7"})", "'id' must be a whole number"},
        {R"({"data": "AQ==", "priority": false})", "'priority' must be a whole number"},
        {R"({"data": "AQ==", "deveui": 12})", "'deveui' is not an EUI"},
        {R"({"data": "AQ==", "deveui": "00800000a0009999"})", "'deveui' does not name the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        takeEvents();
        DatabaseTest::LogCapture log;
        handleDownstreamMessage(DOWN_TOPIC, c.payload);
        // Every refusal is logged with the device EUI and the exact reason, which is also the
        // event's error member.
        EXPECT_TRUE(log.contains(std::string("ED:00-80-00-00-a0-00-12-34|QUEUE|Dropping downstream message - ") +
                                 c.reason))
            << log.text();
        EXPECT_EQ(nullptr, head());
        EXPECT_EQ(0u, storedQueueRows());
        const auto events = takeEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic("down_dropped"), events[0].topic);
        const Json::Value event = parseJson(events[0].payload);
        EXPECT_EQ(c.reason, event["error"].asString());
        // The request comes back with the reason when it was an object.
        Json::Value request;
        std::string errors;
        // Only a payload that parses strictly as an object with a data member has data to compare
        // with the echo.
        if (NRV::parseStrictJson(c.payload, request, errors) && request.isObject() && request.isMember("data")) {
            EXPECT_EQ(request["data"], event["data"]);
        }
    }
}

// What a fuzzer or a caller without a device gets: the verdict alone.
TEST(DownlinkRequestReaderTest, ReadsOnlyTheGivenBytes) {
    // Only the bytes given are read: the whole text fails on its trailing word, while the length
    // up to the first '}' is accepted.
    const std::string text = R"({"data":"AQID","port":"9"}trailing)";
    const DownlinkRequestReading whole = readDownlinkRequest(text.data(), text.size());
    EXPECT_EQ("Unable parse text as JSON", whole.refusal);
    const DownlinkRequestReading request = readDownlinkRequest(text.data(), text.find('}') + 1);
    ASSERT_TRUE(request.accepted()) << request.refusal;
    EXPECT_EQ(3, request.downlink.length);
    EXPECT_EQ(9, request.downlink.port);
    // The reading fills in the request itself: the text port becomes the number 9 and data_size is
    // set to the decoded length.
    EXPECT_EQ(9, request.request["port"].asInt());
    EXPECT_EQ(3, request.request["data_size"].asInt());
    // A null pointer with length zero is refused like empty text.
    EXPECT_EQ("Unable parse text as JSON", readDownlinkRequest(nullptr, 0).refusal);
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
    // Dashes and letter case in the topic's EUI are ignored; a short or missing EUI, a non-hex
    // digit and an unknown device are each logged and not queued; the up topic queues nothing, and
    // its empty expected log matches any log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        device->clearDownlinkQueue();
        DatabaseTest::LogCapture log;
        handleDownstreamMessage(c.topic, R"({"data": "AQ=="})");
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        EXPECT_EQ(c.queued, !controller().queue().empty());
    }
    std::string kelp;
    // A lora topic that names no device goes to handleKelpMessage with topic and payload
    // unchanged.
    downlinkLinks().handleKelpMessage = [&kelp](const std::string& topic, const std::string& payload) {
        kelp = topic + " " + payload;
    };
    handleDownstreamMessage("lora/kelp", "{}");
    EXPECT_EQ("lora/kelp {}", kelp);
}

// A message longer than any request is dropped before it is read: read
// into JSON values it would cost tens of times its length.
TEST_F(DownlinkRequestTest, MessagesLongerThanTheLimitAreDroppedUnread) {
    std::string kelp;
    downlinkLinks().handleKelpMessage = [&kelp](const std::string&, const std::string& payload) { kelp = payload; };
    // The added tag makes it longer than the limit, so it is refused before parsing, with no queue
    // entry, row or event.
    const std::string longRequest = R"({"data": "AQ==", "tag": ")" +
                                    std::string(NRV::JSON_MESSAGE_MAX_BYTES, 'x') + R"("})";
    takeEvents();
    {
        DatabaseTest::LogCapture log;
        handleDownstreamMessage(DOWN_TOPIC, longRequest);
        EXPECT_TRUE(log.contains("Dropping downstream message on '" + std::string(DOWN_TOPIC) + "'")) << log.text();
    }
    EXPECT_TRUE(controller().queue().empty());
    EXPECT_EQ(0u, storedQueueRows());
    EXPECT_TRUE(takeEvents().empty());

    const std::string answer = R"({"path": "m1/check_in", "result": [)";
    // answer plus the zeros plus "]}" is exactly JSON_MESSAGE_MAX_BYTES long: that length is
    // passed on, while one added space makes it one byte too long and it is dropped.
    const std::string filled = answer + std::string(NRV::JSON_MESSAGE_MAX_BYTES - answer.size() - 2, '0') + "]}";
    handleDownstreamMessage("lora/kelp", filled + " ");
    EXPECT_TRUE(kelp.empty());
    handleDownstreamMessage("lora/kelp", filled);
    EXPECT_EQ(filled, kelp);
}

TEST_F(DownlinkRequestTest, FullQueueDropsTheRequestAndSaysSo) {
    // With room for two, the third request is refused with a down_dropped event echoing its data,
    // then queue_full with an empty payload, and both stores still hold two.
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

// The echo of a request reads back as the very numbers the application sent,
// whether the request was queued or refused.
TEST_F(DownlinkRequestTest, EchoedRequestsKeepTheApplicationsNumbers) {
    // Both values need 17 significant digits; reading them back equal shows the echo keeps their
    // full precision, on the queued and on the refused path.
    const struct Case {
        const char* payload;
        const char* event;
    } cases[] = {
        {R"({"data": "AQ==", "tag": 0.30000000000000004, "at": 1234567.8912345678})", "down_queued"},
        {R"({"data": "AQ==", "port": 256, "tag": 0.30000000000000004, "at": 1234567.8912345678})",
         "down_dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        device->clearDownlinkQueue();
        database->deleteQueuedDownlink(-1, DEV_EUI);
        takeEvents();
        handleDownstreamMessage(DOWN_TOPIC, c.payload);
        const auto events = takeEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic(c.event), events[0].topic);
        const Json::Value event = parseJson(events[0].payload);
        EXPECT_EQ(0.30000000000000004, event["tag"].asDouble()) << events[0].payload;
        EXPECT_EQ(1234567.8912345678, event["at"].asDouble()) << events[0].payload;
    }
}

TEST_F(DownlinkRequestTest, RequestsWithoutADeviceAreFoundByTheirEui) {
    Json::Value unknown = parseJson(R"({"deveui": "00-80-00-00-a0-00-99-99", "data": "AQ=="})");
    int64_t identifier = 5;
    DatabaseTest::LogCapture log;
    // Without a device, the request's deveui finds it; an unknown EUI fails and sets the
    // identifier to 0.
    EXPECT_FALSE(queueDownlinkFromJson(nullptr, unknown, identifier));
    EXPECT_EQ(0, identifier);
    EXPECT_TRUE(log.contains("Failed to find device"));

    Json::Value negative = parseJson(R"({"deveui": "00-80-00-00-a0-00-12-34", "data": "AQID", "data_size": -3})");
    // A refused data_size stops the request before anything is queued.
    EXPECT_FALSE(queueDownlinkFromJson(nullptr, negative, identifier));
    EXPECT_TRUE(log.contains("'data_size' must be a whole number"));
    EXPECT_EQ(nullptr, head());

    // A request without "data_size" keeps its whole payload.
    Json::Value known = parseJson(R"({"deveui": "00-80-00-00-a0-00-12-34", "data": "AQID", "port": 2})");
    // The new record id is returned, written into the request's id member and equal to the queued
    // entry's queueId.
    ASSERT_TRUE(queueDownlinkFromJson(nullptr, known, identifier));
    EXPECT_GT(identifier, 0);
    EXPECT_EQ(identifier, known["id"].asInt64());
    ASSERT_NE(nullptr, head());
    EXPECT_EQ("010203", hex(head()->data, head()->length));
    EXPECT_EQ(identifier, head()->queueId);
}

TEST_F(DownlinkRequestTest, LongestPayloadIsTheLongestDownlink) {
    // 242 bytes is accepted, with data_size written into the request; 243 is refused with one
    // down_dropped event and no row.
    for (const std::size_t length : {std::size_t(242), std::size_t(243)}) {
        SCOPED_TRACE(length);
        device->clearDownlinkQueue();
        database->deleteQueuedDownlink(-1, DEV_EUI);
        takeEvents();
        Json::Value request(Json::objectValue);
        request["data"] = base64Encode(std::vector<uint8_t>(length, 1).data(), length, true);
        int64_t identifier = 0;
        const bool queued = queueDownlinkFromJson(device, request, identifier);
        const auto events = takeEvents();
        ASSERT_EQ(1u, events.size());
        if (length == 242) {
            EXPECT_TRUE(queued);
            EXPECT_EQ(topic("down_queued"), events[0].topic);
            EXPECT_EQ(242, request["data_size"].asInt());
            EXPECT_EQ(1u, storedQueueRows());
            continue;
        }
        EXPECT_FALSE(queued);
        EXPECT_EQ(0u, storedQueueRows());
        EXPECT_EQ(topic("down_dropped"), events[0].topic);
        EXPECT_EQ("'data' holds more than 242 bytes", parseJson(events[0].payload)["error"].asString());
    }
}

TEST_F(DownlinkRequestTest, ClearEmptiesQueueAndTableAndAlwaysAnswers) {
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "AQ=="})");
    handleDownstreamMessage(DOWN_TOPIC, R"({"data": "Ag=="})");
    takeEvents();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "two queued" : "already empty");
        // The clear topic takes an empty payload; a cleared event with an empty payload follows
        // both after removing two entries and on an already empty queue.
        handleDownstreamMessage("lora/00800000a0001234/clear", "");
        EXPECT_TRUE(controller().queue().empty());
        EXPECT_EQ(0u, storedQueueRows());
        const auto events = takeEvents();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(topic("cleared"), events[0].topic);
        EXPECT_EQ("", events[0].payload);
    }
}

}  // namespace DownlinkRequestCases
}  // namespace
}  // namespace DownlinkTest
