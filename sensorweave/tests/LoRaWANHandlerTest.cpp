/*
 * Tests how uplink events are checked and taken in, and how decoded records are written and
 * published over MQTT. checkUplink decides which parsed events are complete. takeUplink turns an
 * MQTT payload into an UplinkReceived bus message or a short logged refusal. consume turns
 * UplinkDecoded messages into payloads indented by four blanks, size-bounded, on the topic from
 * decodedTopic. The broker tests run a real MosquittoRig with a second client and cover
 * subscription, the bound on unacknowledged bytes, broker restarts and late starts; configure and
 * destruction while the broker is away are covered too.
 */
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "LoRaWANHandler.h"
#include "nrv/JsonNesting.h"
#include "nrv/Text.h"
#include "LogCapture.h"
#include "RadiocoreTraffic.h"
#include "RecordingBus.h"
#include "SensorFixture.h"
#include "ServiceRig.h"

using NRV::Testing::LogCapture;

namespace {

const char* const HANDLER_EUI = "00-11-22-33-44-55-66-77";

// lsnr and fcnt are spliced in as raw JSON text, so cases can vary how each number is written.
std::string uplinkText(const std::string& eui, const std::string& lsnr = "7.5", const std::string& fcnt = "3") {
    return R"({"deveui":")" + eui + R"(","gweui":"00-00-00-00-00-00-00-01","port":5,"data":"AQID","rssi":-40,"lsnr":)" +
           lsnr + R"(,"fcnt":)" + fcnt + "}";
}

TEST(LoRaWANHandlerCheckTest, AcceptsOnlyCompleteUplinkEvents) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // lsnr passes as 9.0 or -1e1 but not as 9, and fcnt passes up to 4294967295 but not
    // 4294967296, -1 or 3.0. deveui and data must be strings, port must fit a signed int, rssi
    // must be a number and present, and the event must be an object.
    const Case cases[] = {
        {uplinkText(HANDLER_EUI), true},
        {uplinkText(HANDLER_EUI, "9.0"), true},
        {uplinkText(HANDLER_EUI, "-1e1"), true},
        {uplinkText(HANDLER_EUI, "9"), false},
        {uplinkText(HANDLER_EUI, "7.5", "4294967295"), true},
        {uplinkText(HANDLER_EUI, "7.5", "4294967296"), false},
        {uplinkText(HANDLER_EUI, "7.5", "-1"), false},
        {uplinkText(HANDLER_EUI, "7.5", "3.0"), false},
        {R"({"deveui":1,"data":"AQID","port":5,"rssi":-40,"lsnr":7.5,"fcnt":3})", false},
        {R"({"deveui":"a","data":null,"port":5,"rssi":-40,"lsnr":7.5,"fcnt":3})", false},
        {R"({"deveui":"a","data":"AQID","port":2147483648,"rssi":-40,"lsnr":7.5,"fcnt":3})", false},
        {R"({"deveui":"a","data":"AQID","port":5,"rssi":"-40","lsnr":7.5,"fcnt":3})", false},
        {R"({"deveui":"a","data":"AQID","port":5,"lsnr":7.5,"fcnt":3})", false},
        {"[" + uplinkText(HANDLER_EUI) + "]", false},
    };
    for (const auto& c : cases) {
        rapidjson::Document event;
        event.Parse(c.text.c_str());
        // Every text must parse, so each refusal comes from checkUplink and not from the parser.
        ASSERT_FALSE(event.HasParseError()) << c.text;
        EXPECT_EQ(LoRaWANHandler::checkUplink(event), c.accepted) << c.text;
    }
}

class LoRaWANHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One managed sensor with a trivial decoder, loaded into the map so takeUplink finds
        // HANDLER_EUI.
        layOutSensors({{HANDLER_EUI, "intake", "function decodeUplink(p, b) { return {}; }"}});
        ASSERT_TRUE(m_map.Load());
    }

    std::string logged(const std::function<void()>& action) {
        LogCapture log;
        action();
        // Flushed before reading, so lines logged by the action are in the capture.
        NRV::Logger::flush();
        return log.text();
    }

    // Starts the handler and a second client on `broker`, then publishes
    // uplinks from the second client until one reaches the bus: the
    // handler's subscription follows its connection.
    void connectThroughBroker(const NRV::Testing::MosquittoRig& broker, LoRaWANHandler& handler,
                              MQTTHandler& network) {
        ASSERT_TRUE(handler.setServer("127.0.0.1", broker.port(), true));
        handler.start();
        ASSERT_TRUE(network.setServer("127.0.0.1", broker.port(), true));
        network.start();
        const std::string topic = "lora/" + std::string(HANDLER_EUI) + "/up";
        // Publishes again on each poll until one reaches the bus, since the handler's subscription
        // may not be active when the first uplink is sent.
        ASSERT_TRUE(NRV::Testing::waitFor(
            [&] {
                if (m_bus.size() > 0)
                    return true;
                network.publish(topic, uplinkText(HANDLER_EUI));
                return false;
            },
            20000));
    }

    NRV::SCADA::SensorMap m_map;
    RecordingBus m_bus;
};

TEST_F(LoRaWANHandlerTest, TakesManagedUplinksOnly) {
    LoRaWANHandler handler(&m_map, &m_bus);
    struct Case {
        std::string payload;
        std::string logged;
    };
    // Outside text is quoted by its first bytes only; a message longer than
    // the limit is not read at all.
    const std::string notJson(NRV::JSON_MESSAGE_MAX_BYTES, '{');
    const std::string tooLong = "[" + std::string(NRV::JSON_MESSAGE_MAX_BYTES - 1, '0') + "]";
    const Case refused[] = {
        {"", "[LORAWAN-HANDLER] Failed to parse mqtt message payload length 0"},
        {notJson, "[LORAWAN-HANDLER] Failed to parse mqtt message as json object: " + std::string(256, '{') +
                      "... (1048576 bytes)\n"},
        {tooLong, "[LORAWAN-HANDLER] MQTT message on lora/x/up refused: 1048577 bytes, more than the 1048576 read\n"},
        {"{not json", "[LORAWAN-HANDLER] Failed to parse mqtt message as json object: {not json"},
        {uplinkText(HANDLER_EUI, "9"), "[LORAWAN-HANDLER] Failed to check LoRaWAN Rx message: " + uplinkText(HANDLER_EUI, "9")},
        // Ids are compared as the network server writes them: lower case.
        {uplinkText("00-11-22-33-44-55-66-AA"), "[LORAWAN-HANDLER] Sensor not found: lora@00-11-22-33-44-55-66-AA"},
        {uplinkText("00-11-22-33-44-55-66-77-"), "[LORAWAN-HANDLER] Sensor not found: lora@00-11-22-33-44-55-66-77-"},
    };
    for (const auto& c : refused) {
        const std::string text =
            logged([&] { handler.takeUplink("lora/x/up", c.payload.data(), c.payload.size()); });
        EXPECT_NE(text.find(c.logged), std::string::npos) << NRV::Text::forLog(c.payload) << " in\n" << text;
        // Even megabyte payloads leave a log under 1 KB.
        EXPECT_LT(text.size(), 1024u) << text;
        EXPECT_EQ(m_bus.size(), 0u) << c.payload;
    }

    const std::string accepted = uplinkText(HANDLER_EUI);
    handler.takeUplink("lora/" + std::string(HANDLER_EUI) + "/up", accepted.data(), accepted.size());
    const auto pushed = m_bus.messages();
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].type, UplinkReceived);
    EXPECT_EQ(pushed[0].subSystem, BUS_SUBSYSTEM_LORAWAN);
    EXPECT_EQ(pushed[0].id, HANDLER_EUI);
    // The gateway member, which checkUplink does not ask for, is still in the pushed document.
    EXPECT_EQ(pushed[0].document["gweui"].GetString(), std::string("00-00-00-00-00-00-00-01"));
}

TEST_F(LoRaWANHandlerTest, RefusesMessagesOfOtherSubSystemsAndTypes) {
    LoRaWANHandler handler(&m_map, &m_bus);
    struct Case {
        int32_t type;
        int32_t subSystem;
        std::string logged;
    };
    // Subsystem 1 is refused whatever the type; with subsystem 0, UplinkReceived and
    // DownlinkSendStatus are refused by type, with the type's number in the line.
    const Case cases[] = {
        {UplinkDecoded, 1, "[LORAWAN-HANDLER] Wrong message subSystem [1]"},
        {DownlinkSendRequest, 1, "[LORAWAN-HANDLER] Wrong message subSystem [1]"},
        {UplinkReceived, 0, "[LORAWAN-HANDLER] Wrong message type [0]"},
        {DownlinkSendStatus, 0, "[LORAWAN-HANDLER] Wrong message type [5]"},
    };
    for (const auto& c : cases) {
        BusMessage message(c.type, c.subSystem, HANDLER_EUI);
        const std::string text = logged([&] { handler.consume(message); });
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << " in\n" << text;
    }
    EXPECT_EQ(m_bus.size(), 0u);
}

// Indenting multiplies a deeply nested record: its payload is bounded, and a
// record past the bound is not published.
TEST_F(LoRaWANHandlerTest, DecodedPayloadHasABoundedSize) {
    const size_t limit = LoRaWANHandler::MAX_PAYLOAD_BYTES;
    // {"s": "..."} written out takes 15 characters beside the string.
    const auto withText = [](size_t length) { return R"({"s":")" + std::string(length, 'x') + "\"}"; };
    // 240 kB written compact, 31 MB indented.
    std::string nested = "0";
    for (int level = 0; level < 60; ++level) nested = "[" + nested + "]";
    std::string wide = "[" + nested;
    for (int copy = 1; copy < 2000; ++copy) wide += "," + nested;
    wide += "]";
    struct Case {
        std::string record;
        bool published;
    };
    const Case cases[] = {
        {withText(limit - 15), true},
        {withText(limit - 14), false},
        {wide, false},
    };
    LoRaWANHandler handler(&m_map, &m_bus);
    for (const auto& c : cases) {
        BusMessage message(UplinkDecoded, BUS_SUBSYSTEM_LORAWAN, HANDLER_EUI);
        ASSERT_FALSE(message.document.Parse(c.record.c_str(), c.record.size()).HasParseError());
        // decodedPayload returns an empty string for a record past the bound.
        const std::string payload = LoRaWANHandler::decodedPayload(message.document);
        EXPECT_EQ(payload.size(), c.published ? limit : 0u) << c.record.size();
        // consume logs the refusal in place of publishing.
        const std::string text = logged([&] { handler.consume(message); });
        EXPECT_EQ(text.find("[LORAWAN-HANDLER] Decoded record of " + std::string(HANDLER_EUI) + " is longer than " +
                            std::to_string(limit) + " bytes: not published") != std::string::npos,
                  !c.published)
            << c.record.size() << "\n" << text;
    }
}

TEST(LoRaWANHandlerFormatTest, DecodedRecordIsIndentedByFourBlanks) {
    rapidjson::Document record;
    record.Parse(R"({"deveui":"a","lsnr":7.5,"uplinkDecoded":{"t":[1,2]}})");
    EXPECT_EQ(LoRaWANHandler::decodedPayload(record),
              "{\n"
              "    \"deveui\": \"a\",\n"
              "    \"lsnr\": 7.5,\n"
              "    \"uplinkDecoded\": {\n"
              "        \"t\": [\n"
              "            1,\n"
              "            2\n"
              "        ]\n"
              "    }\n"
              "}");
    // The decoded topic is the device id between scada/lorawan/ and /up.
    EXPECT_EQ(LoRaWANHandler::decodedTopic(HANDLER_EUI), "scada/lorawan/00-11-22-33-44-55-66-77/up");
}

// Through a real broker: an uplink event published by another client
// reaches the bus, and a decoded record goes out on the service's topic.
TEST_F(LoRaWANHandlerTest, ExchangesThroughTheBroker) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    NRV::Testing::MqttSubscriber subscriber;
    // Subscribed to every scada topic, so the decoded record can be seen as the broker delivers
    // it.
    ASSERT_TRUE(subscriber.start(broker.port(), "scada/#"));

    LoRaWANHandler handler(&m_map, &m_bus);
    MQTTHandler network("sensorweave-test-network");
    connectThroughBroker(broker, handler, network);
    // An ASSERT inside the helper only returns from the helper, so its fatal failure is checked
    // here.
    ASSERT_FALSE(HasFatalFailure());
    const auto pushed = m_bus.messages();
    EXPECT_EQ(pushed[0].id, HANDLER_EUI);

    BusMessage decoded(UplinkDecoded, BUS_SUBSYSTEM_LORAWAN, HANDLER_EUI);
    decoded.document.Parse(R"({"deveui":"00-11-22-33-44-55-66-77","uplinkDecoded":{"v":1}})");
    handler.consume(decoded);
    const std::string outTopic = "scada/lorawan/00-11-22-33-44-55-66-77/up";
    ASSERT_TRUE(NRV::Testing::waitFor([&] { return !subscriber.payloadsOn(outTopic).empty(); }, 20000));
    // The broker delivers exactly the text that decodedPayload writes.
    EXPECT_EQ(subscriber.payloadsOn(outTopic)[0], LoRaWANHandler::decodedPayload(decoded.document));
}

// A broker that stops acknowledging (held still) gets records until what
// waits for its acknowledgement reaches the client's bound; the records
// after them are dropped with one line for the run. Once it acknowledges
// again the waiting records arrive, the run's count is logged and
// publishing resumes.
TEST_F(LoRaWANHandlerTest, RecordsWaitingForTheBrokerAreBounded) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    NRV::Testing::MqttSubscriber subscriber;
    ASSERT_TRUE(subscriber.start(broker.port(), "scada/#"));
    LoRaWANHandler handler(&m_map, &m_bus);
    MQTTHandler network("sensorweave-test-bound-network");
    connectThroughBroker(broker, handler, network);
    ASSERT_FALSE(HasFatalFailure());

    BusMessage decoded(UplinkDecoded, BUS_SUBSYSTEM_LORAWAN, HANDLER_EUI);
    const std::string result = R"({"deveui":")" + std::string(HANDLER_EUI) + R"(","uplinkDecoded":{"s":")" +
                               std::string(1024 * 1024, 'x') + R"("}})";
    ASSERT_FALSE(decoded.document.Parse(result.c_str(), result.size()).HasParseError());
    const std::string topic = LoRaWANHandler::decodedTopic(HANDLER_EUI);
    // The bound counts the topic and the payload of each record waiting for an acknowledgement.
    const size_t recordBytes = topic.size() + LoRaWANHandler::decodedPayload(decoded.document).size();
    const size_t bound = MQTTHandler::MAX_UNACKNOWLEDGED_BYTES;
    const size_t fitting = bound / recordBytes;
    // Integer division gives how many whole records fit; the 8 sent past them are the ones the
    // final log line counts.
    const size_t sent = fitting + 8;

    LogCapture log;
    // Paused so nothing is acknowledged while the records are sent.
    broker.pause();
    for (size_t record = 0; record < sent; ++record) handler.consume(decoded);
    EXPECT_EQ(fitting * recordBytes, handler.unacknowledgedBytes());
    NRV::Logger::flush();
    const std::string waiting = "bytes published wait for the broker's acknowledgement";
    const std::string full = log.text();
    EXPECT_NE(std::string::npos, full.find(waiting)) << full;
    // Only one occurrence: the first and last match are at the same place.
    EXPECT_EQ(full.find(waiting), full.rfind(waiting)) << "one line for the run";

    broker.resume();
    EXPECT_TRUE(NRV::Testing::waitFor([&] { return handler.unacknowledgedBytes() == 0; }, 60000));
    EXPECT_TRUE(NRV::Testing::waitFor([&] { return subscriber.payloadsOn(topic).size() >= fitting; }, 60000));
    // Exactly fitting records arrive: the dropped ones are never sent later.
    EXPECT_EQ(fitting, subscriber.payloadsOn(topic).size());
    NRV::Logger::flush();
    EXPECT_NE(std::string::npos,
              log.text().find("[MQTT-HANDLER] 8 messages not published while the broker was behind"))
        << log.text();

    // With the waiting bytes freed, a new record is published again.
    handler.consume(decoded);
    EXPECT_TRUE(NRV::Testing::waitFor([&] { return subscriber.payloadsOn(topic).size() > fitting; }, 60000));
}

// Messages waiting for a broker that goes away are sent again once it is
// back: their bytes are freed by its acknowledgements and do not hold the
// client's room for good.
TEST(MQTTHandlerTest, MessagesWaitingAcrossABrokerRestartAreAcknowledgedAfterIt) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    MQTTHandler handler("sensorweave-test-restart");
    ASSERT_TRUE(handler.setServer("127.0.0.1", broker.port(), true));
    handler.start();
    // Connected once a first message is acknowledged.
    ASSERT_TRUE(NRV::Testing::waitFor(
        [&] {
            // Probes only when nothing waits, then gives the probe 1000 to be acknowledged; the
            // outer wait repeats until one is.
            if (handler.unacknowledgedBytes() == 0 && handler.publish("scada/probe", "1"))
                return NRV::Testing::waitFor([&] { return handler.unacknowledgedBytes() == 0; }, 1000);
            return false;
        },
        20000));

    broker.pause();
    const std::string payload(1024 * 1024, 'y');
    for (int message = 0; message < 4; ++message) EXPECT_TRUE(handler.publish("scada/waiting", payload));
    // More than the four payloads' bytes wait, since each topic is counted too.
    EXPECT_LT(4 * payload.size(), handler.unacknowledgedBytes());
    broker.stop();
    // The restarted broker must acknowledge the resent messages, freeing every waiting byte.
    ASSERT_TRUE(broker.restart());
    EXPECT_TRUE(NRV::Testing::waitFor([&] { return handler.unacknowledgedBytes() == 0; }, 60000))
        << handler.unacknowledgedBytes();
}

// Started before its broker (as at boot), the client connects and
// subscribes once the broker is up.
TEST_F(LoRaWANHandlerTest, ConnectsOnceTheBrokerComesUp) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    // Started once to get a port, then stopped, so the handler below starts with no broker to
    // reach.
    broker.stop();
    LoRaWANHandler handler(&m_map, &m_bus);
    ASSERT_TRUE(handler.setServer("127.0.0.1", broker.port(), true));
    handler.start();
    ASSERT_TRUE(broker.restart());

    MQTTHandler network("sensorweave-test-late-network");
    ASSERT_TRUE(network.setServer("127.0.0.1", broker.port(), true));
    network.start();
    const std::string topic = "lora/" + std::string(HANDLER_EUI) + "/up";
    EXPECT_TRUE(NRV::Testing::waitFor(
        [&] {
            if (m_bus.size() > 0)
                return true;
            network.publish(topic, uplinkText(HANDLER_EUI));
            return false;
        },
        60000));
}

TEST(MQTTHandlerTest, ConfigureKeepsTheSettingOfEachMissingOrMistypedMember) {
    struct Case {
        const char* settings;
        std::string host;
        int port;
        int keepalive;
        bool reconnect;
        std::vector<std::string> warned;
    };
    const Case cases[] = {
        {R"({"host":"10.0.0.1","port":1884,"keepalive":30,"reconnect":false})", "10.0.0.1", 1884, 30, false, {}},
        {R"({})", "127.0.0.1", 1883, 60, true,
         {"[MQTT-HANDLER] Failed to parse server address use 127.0.0.1",
          "[MQTT-HANDLER] Failed to parse server port use 1883", "[MQTT-HANDLER] Failed to parse keepalive use 60",
          "[MQTT-HANDLER] Failed to parse auto reconnect use true"}},
        {R"({"host":1,"port":"1884","keepalive":30.5,"reconnect":"no"})", "127.0.0.1", 1883, 60, true,
         {"Failed to parse server address", "Failed to parse server port", "Failed to parse keepalive",
          "Failed to parse auto reconnect"}},
    };
    for (const auto& c : cases) {
        Json::Value settings;
        ASSERT_TRUE(Json::Reader().parse(c.settings, settings));
        MQTTHandler handler("sensorweave-test-configure");
        LogCapture log;
        EXPECT_TRUE(handler.configure(settings)) << c.settings;
        NRV::Logger::flush();
        const std::string text = log.text();
        EXPECT_EQ(handler.host(), c.host) << c.settings;
        EXPECT_EQ(handler.port(), c.port) << c.settings;
        EXPECT_EQ(handler.keepalive(), c.keepalive) << c.settings;
        EXPECT_EQ(handler.autoReconnect(), c.reconnect) << c.settings;
        for (const auto& line : c.warned) {
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
        }
        if (c.warned.empty()) {
            // Fully valid settings log no warning at all.
            EXPECT_EQ(text.find("WARNING"), std::string::npos) << text;
        }
    }
}

// A client still waiting to reach its broker is destroyed without waiting
// for it.
TEST(MQTTHandlerTest, DestroyedWhileTheBrokerIsAway) {
    NRV::Testing::MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    const int port = broker.port();
    broker.stop();
    {
        // Destroyed at the end of this block while still trying to reach the stopped broker; the
        // test passes once the destructor returns.
        MQTTHandler handler("sensorweave-test-away");
        ASSERT_TRUE(handler.setServer("127.0.0.1", port, true));
        handler.start();
    }
    SUCCEED();
}

}  // namespace
