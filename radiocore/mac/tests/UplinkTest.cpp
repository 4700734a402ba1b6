// Received data frames from the packet-forwarder entry to the "up" event:
// dispatch, counter and MIC, statistics, records and reports.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "Lora/LoraCrypto.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ReceivedPacketHandler.h"
#include "MacTestSupport.h"
#include "Util/Base64.h"
#include "Util/Clock.h"

namespace {
namespace UplinkCases {

using MacTest::Event;
using MacTest::FakeGateways;
using MacTest::GATEWAY;
using MacTest::GATEWAY_TEXT;
using MacTest::MacFixture;
using MacTest::payloadOn;
using MacTest::takeEvents;
using MacTest::topicsOf;

constexpr uint32_t DEV_ADDR = 0x26011BDA;
const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
const Lora::EUI APP_EUI("00-80-00-00-a0-00-00-02");
// NETWORK_KEY signs every uplink and encrypts port 0, and APPLICATION_KEY encrypts every other
// port.
const Lora::CypherKey NETWORK_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
const Lora::CypherKey APPLICATION_KEY(std::string("000102030405060708090a0b0c0d0e0f"));
// DEVICE and APPLICATION are topic parts: the device EUI alone, and the application EUI followed
// by the device EUI.
const std::string DEVICE = DEV_EUI.text();
const std::string APPLICATION = APP_EUI.text() + "/" + DEV_EUI.text();

// One uplink as a device sends it: encrypted with the session keys and
// signed for its full counter.
struct Uplink {
    uint8_t mhdr = 0x40;  // unconfirmed data up
    uint32_t devAddr = DEV_ADDR;
    uint8_t fctrl = 0;
    uint32_t counter = 1;
    std::vector<uint8_t> options;
    int port = 2;  // -1: no FPort
    std::string payload = "hello";
    Lora::CypherKey micKey = NETWORK_KEY;

    // Lays out MHDR, DevAddr least significant byte first, FCtrl with the option count in its low
    // bits, the low 16 bits of the counter, the options, then FPort with the payload, and the MIC
    // last. The option count is ORed straight into FCtrl, so options must stay under 16 entries or
    // the count reaches the flag bits.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> frame = {mhdr};
        for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<uint8_t>(devAddr >> shift));
        frame.push_back(static_cast<uint8_t>(fctrl | options.size()));
        frame.push_back(static_cast<uint8_t>(counter));
        // Only the low 16 bits of the counter travel in the frame, but the MIC below uses the full
        // 32-bit value, so a counter above 0xFFFF verifies only if the receiver rebuilds the upper
        // half.
        frame.push_back(static_cast<uint8_t>(counter >> 8));
        for (uint8_t option : options) frame.push_back(option);
        if (port >= 0) {
            frame.push_back(static_cast<uint8_t>(port));
            const std::size_t at = frame.size();
            for (char c : payload) frame.push_back(static_cast<uint8_t>(c));
            // The payload is encrypted in place with the key chosen by port, whatever micKey
            // holds, so micKey changes only the signature.
            Lora::cryptFramePayload(frame.data() + at, payload.size(), port == 0 ? NETWORK_KEY : APPLICATION_KEY,
                                    devAddr, Lora::DIRECTION_UPLINK, counter, frame.data() + at);
        }
        uint8_t mic[Lora::LORA_MIC_SIZE];
        // The MIC covers every byte laid out so far.
        Lora::computeDataMic(frame.data(), frame.size(), micKey, devAddr, Lora::DIRECTION_UPLINK, counter, mic);
        for (uint8_t byte : mic) frame.push_back(byte);
        return frame;
    }
};

// The head is left open with no closing brace: send appends size, data and the brace, so any head
// a test passes must end the same way.
const char* const RXPK_HEAD =
    R"({"tmst":1000,"time":"2026-12-13T10:00:00.000000Z","chan":2,"rfch":0,"freq":868.3,"stat":1,"modu":"LORA",)"
    R"("datr":"SF7BW125","codr":"4/5","lsnr":9.5,"rssi":-40)";

class UplinkTest : public MacFixture {
protected:
    void SetUp() override {
        MacFixture::SetUp();
        // The hooks record what the MAC layer does: newFrames collects each frame's repeat flag,
        // windows counts receive-window openings, and commands keeps the last command bytes handed
        // over.
        macLinks().newFrame = [this](Device&, const Lora::ReceivedFrame&, bool repeat) { newFrames.push_back(repeat); };
        macLinks().openReceiveWindows = [this](Device&, const Lora::ReceivedFrame&) { ++windows; };
        macLinks().receiveOptions = [this](Device&, const Lora::ReceivedFrame&, const uint8_t* bytes, std::size_t count) {
            commands.assign(bytes, bytes + count);
        };
        UtcTimeRecord joined;
        currentUtcTime(joined);
        // Last heard a minute ago: the first uplink may be answered.
        device = std::make_shared<Device>(DEV_ADDR, DEV_EUI, APP_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY, 0,
                                          0, 60000, true, joined, "", "", "meter", "", "SN-1", "", "");
        ASSERT_TRUE(list->addDevice(device, false));
    }

    // Hands the frame to the MAC layer as the packet-forwarder layer does.
    FrameVerdict send(const std::vector<uint8_t>& frame, const std::string& rxpkHead = RXPK_HEAD,
                      uint64_t receivedAgoMs = 0, bool fsk = false) {
        ReceivedPacket packet;
        packet.gatewayEui = GATEWAY;
        // Moving receivedAtMs back by receivedAgoMs lets a test make the frame appear to have been
        // first heard earlier.
        packet.receivedAtMs = monotonicMs() - receivedAgoMs;
        packet.tmst = 1000;
        parseIsoTime(packet.time, "2026-12-13T10:00:00.000000Z");
        packet.crcGood = true;
        packet.fsk = fsk;
        packet.frequency = 868300000;
        packet.codingRateNumerator = 4;
        packet.codingRateDenominator = 5;
        // For FSK, the bandwidth holds 50000 and spreadingFactor 13 in place of the LoRa figures.
        packet.bandwidth = fsk ? 50000 : 125;
        packet.spreadingFactor = fsk ? 13 : 7;
        packet.rssi = -40;
        // snr holds 95 while the rxpk says lsnr 9.5, and the statistics report 95.
        packet.snr = 95;
        packet.channel = 2;
        std::copy(frame.begin(), frame.end(), packet.payload);
        packet.payloadLength = static_cast<uint16_t>(frame.size());
        packet.size = packet.payloadLength;

        // The rxpk text repeats the packet: the head's fields plus size and data for this frame.
        // The event payloads below begin with exactly those fields.
        const std::string text = rxpkHead + ",\"size\":" + std::to_string(frame.size()) + ",\"data\":\"" +
                                 base64Encode(frame.data(), frame.size(), true) + "\"}";
        rapidjson::Document rxpk;
        rxpk.Parse(text.c_str());
        EXPECT_FALSE(rxpk.HasParseError()) << text;
        // The verdict says whether the frame was rejected, with a reason and a value.
        return Lora::processReceivedPacket(packet, rxpk);
    }

    // Reads the counter stored in the database, as opposed to the device object's own copy.
    std::string storedUpCounter() { return value("SELECT up_counter FROM sessions;"); }

    std::shared_ptr<Device> device;
    std::vector<bool> newFrames;
    int windows = 0;
    std::vector<uint8_t> commands;
};

TEST_F(UplinkTest, AnAcceptedUplinkIsRecordedCountedAndPublished) {
    Uplink uplink;
    uplink.fctrl = Lora::FCTRL_ADR;
    // With one option byte, FCtrl is FCTRL_ADR ORed with a count of 1, which shows as 81 in the
    // expected mhdr.
    uplink.options = {0x02};
    const std::vector<uint8_t> frame = uplink.bytes();

    const FrameVerdict verdict = send(frame);

    EXPECT_FALSE(verdict.rejected) << verdict.reason;
    const std::vector<Event> events = takeEvents();
    // The order is checked too: both packet_recv events and geolocation come first, then up on the
    // device, on the application and on its port 2.
    EXPECT_EQ((std::vector<std::string>{"lora/" + DEVICE + "/packet_recv",
                                        std::string("lora/") + GATEWAY_TEXT + "/" + DEVICE + "/packet_recv",
                                        "lora/" + DEVICE + "/geolocation", "lora/" + DEVICE + "/up",
                                        "lora/" + APPLICATION + "/up", "lora/" + APPLICATION + "/2/up"}),
              topicsOf(events));
    // mhdr holds the eight header bytes in hex: 40, the address da1b0126, FCtrl 81 and counter
    // 0100. opts holds the option byte, and size 5 is the length of "hello".
    const std::string expected =
        std::string(R"({"tmst":1000,"time":"2026-12-13T10:00:00.000000Z","chan":2,"rfch":0,"freq":868.3,"stat":1,)") +
        R"("modu":"LORA","datr":"SF7BW125","codr":"4/5","lsnr":9.5,"rssi":-40,"fcnt":1,"cls":0,"port":2,)" +
        R"("mhdr":"40da1b0126810100","opts":"02","size":5,"data":"aGVsbG8=","appeui":"00-80-00-00-a0-00-00-02",)" +
        R"("deveui":"00-80-00-00-a0-00-12-34","name":"meter","serial_number":"SN-1","devaddr":"26011bda",)" +
        R"("ack":false,"adr":true,"gweui":"00-80-00-00-00-a0-00-01","seqn":1})";
    // The three up events, indices 3 to 5 of the list above, carry identical text.
    EXPECT_EQ(expected, events[3].payload);
    EXPECT_EQ(expected, events[4].payload);
    EXPECT_EQ(expected, events[5].payload);

    EXPECT_EQ("1", storedUpCounter());
    // message_type 2 is MHDR 0x40 shifted right by five, the same rule the rejection values in the
    // dispatch test follow.
    EXPECT_EQ((DatabaseTest::Rows{{std::to_string(DEV_ADDR), "1", "2", "2", "02"}}),
              rows("SELECT dev_addr, counter, port, message_type, commands FROM uplink_packets;"));
    EXPECT_EQ(1, gateways.countOf(FakeGateways::UPLINKS));
    EXPECT_EQ(1, gateways.countOf(FakeGateways::UPLINKS_OK));
    EXPECT_EQ(1u, networkStatistics().rx_pkts);
    // The first copy of a frame is not a repeat, so its flag is false.
    EXPECT_EQ(std::vector<bool>{false}, newFrames);
    EXPECT_EQ(1, windows);
    const UplinkStatistics& statistics = device->transmitController().uplinkStatistics();
    EXPECT_EQ(1u, statistics.accepted);
    EXPECT_EQ(-40, statistics.rssi.average);
    EXPECT_EQ(95, statistics.snr.maximum);
}

TEST_F(UplinkTest, TheEventsOfAnUplinkWaitUntilItsCounterIsCommitted) {
    // A transaction held open keeps the uplink's writes uncommitted.
    ASSERT_TRUE(database->connection().query(nullptr, "BEGIN;", false));
    EXPECT_FALSE(send(Uplink().bytes()).rejected);
    // flush sends the statements without committing them, so an empty queue shows the events wait
    // for the commit.
    database->connection().flush();
    EXPECT_EQ(0u, mqttSendQueue().size());

    ASSERT_TRUE(database->connection().query(nullptr, "COMMIT;", false));
    // Once the commit lands, all six events of the accepted uplink come out.
    EXPECT_EQ(6u, takeEvents().size());
    EXPECT_EQ("1", storedUpCounter());
}

TEST_F(UplinkTest, RefusedUplinksArePublishedAsReceivedButChangeNothing) {
    Uplink accepted;
    // Counter 5 sets the device's counter. Counter 6 then fails only on its signature, and counter
    // 3 only on being older.
    accepted.counter = 5;
    ASSERT_FALSE(send(accepted.bytes()).rejected);
    takeEvents();

    Uplink wrongKey;
    wrongKey.counter = 6;
    wrongKey.micKey = APPLICATION_KEY;
    Uplink olderCounter;  // a captured earlier frame sent again
    olderCounter.counter = 3;
    // Neither frame counts as rejected, and both publish only the three reception events, never
    // up.
    for (const Uplink& uplink : {wrongKey, olderCounter}) {
        const FrameVerdict verdict = send(uplink.bytes());
        EXPECT_FALSE(verdict.rejected);
        EXPECT_EQ((std::vector<std::string>{"lora/" + DEVICE + "/packet_recv",
                                            std::string("lora/") + GATEWAY_TEXT + "/" + DEVICE + "/packet_recv",
                                            "lora/" + DEVICE + "/geolocation"}),
                  topicsOf(takeEvents()));
    }
    // Both frames count as MIC failures for the gateway.
    EXPECT_EQ(2, gateways.countOf(FakeGateways::UPLINKS_NOK_MIC));
    // The older counter fails the gap rule before any MIC is computed.
    EXPECT_EQ(1, gateways.countOf(FakeGateways::MIC_FAILS));
    // The refused frames moved neither the device's counter nor the stored one.
    EXPECT_EQ(5u, device->getUpCounter());
    EXPECT_EQ("5", storedUpCounter());
    EXPECT_EQ("1", value("SELECT count(*) FROM uplink_packets;"));
    EXPECT_EQ(1u, device->transmitController().uplinkStatistics().accepted);
}

TEST_F(UplinkTest, AFrameOfAnUnknownDeviceIsRejectedUnpublished) {
    Uplink uplink;
    uplink.devAddr = 0x01234567;
    const FrameVerdict verdict = send(uplink.bytes());
    EXPECT_TRUE(verdict.rejected);
    EXPECT_EQ("Message received from unknown device 01-23-45-67", verdict.reason);
    EXPECT_EQ(32767, verdict.value);
    // Nothing is published for an unknown address, though the gateway still counts the uplink.
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(1, gateways.countOf(FakeGateways::UPLINKS));
    EXPECT_EQ(1, gateways.countOf(FakeGateways::UPLINKS_NOK_UNKNOWN));
}

TEST_F(UplinkTest, FramesAreCheckedAndDispatchedByMessageType) {
    // The FOpts case claims three option bytes in a 10-byte frame. Length rejections carry the
    // frame length as value, and the version case carries the low bits of 0x41, which is 1. Each
    // message-type rejection carries MHDR shifted right by five: 0x20 gives 1, 0x60 3, 0xa0 5 and
    // 0xc0 6.
    const struct {
        const char* name;
        std::vector<uint8_t> frame;
        bool rejected;
        const char* reason;
        int value;
    } cases[] = {
        {"7 bytes", {0x40, 0xda, 0x1b, 0x01, 0x26, 0x00, 0x01}, true, "Frame too short ", 7},
        {"FOpts longer than the frame", {0x40, 0xda, 0x1b, 0x01, 0x26, 0x03, 0x01, 0x00, 0x00, 0x00}, true,
         "Frame too short ", 10},
        {"major version 1", {0x41, 0xda, 0x1b, 0x01, 0x26, 0x00, 0x01, 0x00}, true, "Incorrect version ", 1},
        {"join accept", {0x20, 0, 0, 0, 0, 0, 0, 0}, true, "Unexpected message type", 1},
        {"data down", {0x60, 0, 0, 0, 0, 0, 0, 0}, true, "Unexpected message type", 3},
        {"confirmed down", {0xa0, 0, 0, 0, 0, 0, 0, 0}, true, "Unexpected message type", 5},
        {"rejoin request", {0xc0, 0, 0, 0, 0, 0, 0, 0}, true, "Unexpected message type", 6},
        // 8 bytes pass the length check; too short for a MIC, it then fails it.
        {"8-byte data frame", {0x40, 0xda, 0x1b, 0x01, 0x26, 0x00, 0x01, 0x00}, false, "", 0},
        {"proprietary", {0xe0, 1, 2, 3, 4, 0, 6, 7}, false, "", 0},
    };
    int uplinks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameVerdict verdict = send(c.frame);
        EXPECT_EQ(c.rejected, verdict.rejected);
        EXPECT_EQ(c.reason, verdict.reason);
        EXPECT_EQ(c.value, verdict.value);
        // Only header faults come before the gateway's count.
        if (c.value != 7 && c.value != 10 && std::string(c.reason) != "Incorrect version ") ++uplinks;
        EXPECT_EQ(uplinks, gateways.countOf(FakeGateways::UPLINKS));
    }
    const std::vector<Event> events = takeEvents();
    // The proprietary frame is published on the gateway's proprietary topic, and its payload
    // starts with the rxpk head.
    const std::string proprietary = payloadOn(events, std::string("lora/") + GATEWAY_TEXT + "/proprietary");
    EXPECT_EQ(0u, proprietary.find(R"({"tmst":1000,"time":)")) << proprietary;
    // Only the 8-byte data frame reaches the MIC check, which it fails.
    EXPECT_EQ(1, gateways.countOf(FakeGateways::UPLINKS_NOK_MIC));
}

TEST_F(UplinkTest, MissedCountersAreCountedOnceTheDeviceIsEstablished) {
    // Starting from counter 0, counters 10, 14 and 20 skip 9, 3 and 5 values: 1 to 9, 11 to 13,
    // and 15 to 19.
    for (uint32_t counter : {10u, 14u, 20u}) {
        Uplink uplink;
        uplink.counter = counter;
        ASSERT_FALSE(send(uplink.bytes()).rejected);
    }
    const std::vector<Event> events = takeEvents();
    std::vector<std::string> missed;
    for (const Event& event : events)
        if (event.topic == "lora/" + DEVICE + "/packet_missed") missed.push_back(event.payload);
    EXPECT_EQ((std::vector<std::string>{R"({"count":9})", R"({"count":3})", R"({"count":5})"}), missed);
    // 9 + 3 + 5 = 17 in the network total.
    EXPECT_EQ(17u, networkStatistics().pkts_missed);
    // The first two uplinks tell nothing about the device's losses.
    EXPECT_EQ(5u, device->transmitController().uplinkStatistics().missed);
    EXPECT_EQ(3u, device->transmitController().uplinkStatistics().accepted);
}

TEST_F(UplinkTest, PortZeroCommandsAreDecryptedWithTheNetworkKeyAndPortlessFramesUsePortOne) {
    Uplink commandsFrame;
    commandsFrame.port = 0;
    // bytes() encrypts port 0 with the network key, so the hook getting 02 03 back shows
    // decryption used that key.
    commandsFrame.payload = std::string("\x02\x03", 2);
    ASSERT_FALSE(send(commandsFrame.bytes()).rejected);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x03}), commands);
    const Json::Value commandsEvent = MacTest::parseJson(payloadOn(takeEvents(), "lora/" + APPLICATION + "/0/up"));
    EXPECT_EQ(0u, commandsEvent["port"].asUInt());
    EXPECT_EQ("AgM=", commandsEvent["data"].asString());

    Uplink portless;
    // Counter 2 keeps the second frame newer than the first.
    portless.counter = 2;
    portless.port = -1;
    ASSERT_FALSE(send(portless.bytes()).rejected);
    const std::vector<Event> events = takeEvents();
    // A frame without FPort is still published on the port 0 topic, but its event reports port 1
    // with an empty payload.
    const Json::Value event = MacTest::parseJson(payloadOn(events, "lora/" + APPLICATION + "/0/up"));
    EXPECT_EQ(1u, event["port"].asUInt());
    EXPECT_EQ(0u, event["size"].asUInt());
    EXPECT_EQ("", event["data"].asString());
}

TEST_F(UplinkTest, ConfirmedRepeatsAreAnsweredUpToTheLimitAndNeverRecordedAgain) {
    Uplink confirmed;
    // MHDR 0x80 makes this a confirmed data up, which asks for an answer.
    confirmed.mhdr = 0x80;
    const std::vector<uint8_t> frame = confirmed.bytes();
    // First heard five seconds ago: each repeat now gets its own windows.
    ASSERT_FALSE(send(frame, RXPK_HEAD, 5000).rejected);
    // The same bytes are sent nine more times, and each is a repeat of the first.
    for (int repeat = 0; repeat < 9; ++repeat) ASSERT_FALSE(send(frame).rejected);

    // One window for the original and eight for repeats: the ninth repeat gets none, yet all nine
    // are counted.
    EXPECT_EQ(1 + 8, windows);
    EXPECT_EQ(9u, device->getRepeatCount());
    EXPECT_EQ(8u, networkStatistics().rx_dups);
    EXPECT_EQ(9u, networkStatistics().tx_ack_missed);
    // Repeats never add a row or a second up event.
    EXPECT_EQ("1", value("SELECT count(*) FROM uplink_packets;"));
    int upEvents = 0;
    for (const Event& event : takeEvents()) upEvents += event.topic == "lora/" + DEVICE + "/up";
    EXPECT_EQ(1, upEvents);
    ASSERT_EQ(10u, newFrames.size());
    // Ten frames reach the hook, and the last is flagged as a repeat.
    EXPECT_TRUE(newFrames.back());
}

TEST_F(UplinkTest, AChangedClassBBitIsStoredOnce) {
    for (uint32_t counter = 1; counter <= 3; ++counter) {
        Uplink uplink;
        uplink.counter = counter;
        // The class B bit is clear on counter 1 and set from counter 2, so is_class_b reads 0,
        // then 1, then 1.
        uplink.fctrl = counter >= 2 ? Lora::FCTRL_CLASS_B : 0;
        ASSERT_FALSE(send(uplink.bytes()).rejected);
        EXPECT_EQ(counter >= 2 ? "1" : "0", value("SELECT is_class_b FROM sessions;"));
    }
    EXPECT_TRUE(device->isClassB());
}

TEST_F(UplinkTest, TheCloudReportCarriesTheEventWithItsReportChanges) {
    // With kelpEnabled and kelpPacketMetadata, each uplink sends one report. kelpPacketPayloadData
    // is turned on only before the second uplink and adds the payload to that report.
    networkServerConfig()["network"]["kelpEnabled"] = true;
    networkServerConfig()["network"]["kelpPacketMetadata"] = true;
    macLinks().gatewaySerial = "GW-77";
    std::vector<std::string> reports;
    macLinks().sendCloudRequest = [&](const std::string& report) {
        reports.push_back(report);
        return true;
    };
    Uplink uplink;
    uplink.options = {0x02};
    ASSERT_FALSE(send(uplink.bytes()).rejected);
    networkServerConfig()["network"]["kelpPacketPayloadData"] = true;
    uplink.counter = 2;
    ASSERT_FALSE(send(uplink.bytes()).rejected);

    ASSERT_EQ(2u, reports.size());
    const Json::Value report = MacTest::parseJson(reports[0]);
    EXPECT_EQ(std::string("m1/gateways/") + GATEWAY_TEXT + "/uplink_packets", report["path"].asString());
    EXPECT_FALSE(report.isMember("method"));
    const Json::Value& request = report["request"];
    EXPECT_EQ(GATEWAY_TEXT, request["id"].asString());
    EXPECT_EQ("GW-77", request["brisal_serial"].asString());
    EXPECT_EQ("uplink_packets", request["data"]["type"].asString());
    const Json::Value& attributes = request["data"]["attributes"];
    // Without payload data, the first report leaves out ack, adr and data.
    EXPECT_FALSE(attributes.isMember("ack"));
    EXPECT_FALSE(attributes.isMember("adr"));
    EXPECT_FALSE(attributes.isMember("data"));
    EXPECT_EQ("GW-77", attributes["brisal_serial"].asString());
    EXPECT_EQ("1.0", attributes["protocol_version"].asString());
    // size counts the bytes between the 8-byte header and the 4-byte MIC: this 19-byte frame (one
    // option, FPort and five payload bytes) gives 19 - 12 = 7.
    EXPECT_EQ(uplink.bytes().size() - 12, attributes["size"].asUInt());
    EXPECT_TRUE(attributes["timestamp"].isString());
    EXPECT_EQ(1u, attributes["seqn"].asUInt());
    EXPECT_EQ("aGVsbG8=", MacTest::parseJson(reports[1])["request"]["data"]["attributes"]["data"].asString());
}

TEST_F(UplinkTest, GeolocationTakesTheFirstAntennaAndTheGatewayPosition) {
    gateways.positions[GATEWAY] = {45.5, -73.25, 30};
    // The stored counter 0x20000 lets the frame's low 16 bits, 0x0006, be extended to 0x20006, the
    // value the MIC was computed on.
    device->setUpCounterAndSave(0x20000);
    Uplink uplink;
    uplink.counter = 0x20006;
    // With two rsig antennas, only the first's etime and ftime reach the event, while lsnr and
    // rssi come from the top level.
    const std::string rxpk = R"({"tmst":1000,"rsig":[{"ant":0,"etime":"abc==","ftime":12345},{"ant":1}],)"
                             R"("lsnr":7,"rssi":-90)";
    ASSERT_FALSE(send(uplink.bytes(), rxpk).rejected);
    const Json::Value event = MacTest::parseJson(payloadOn(takeEvents(), "lora/" + DEVICE + "/geolocation"));
    EXPECT_EQ(DEVICE, event["deveui"].asString());
    EXPECT_EQ(APP_EUI.text(), event["appeui"].asString());
    EXPECT_EQ(GATEWAY_TEXT, event["gweui"].asString());
    EXPECT_EQ("abc==", event["etime"].asString());
    EXPECT_EQ(12345, event["ftime"].asInt64());
    EXPECT_EQ(7.0, event["lsnr"].asDouble());
    EXPECT_EQ(-90, event["rssi"].asInt());
    // seqn is the full rebuilt counter: 2 * 65536 + 6.
    EXPECT_EQ(2u * 65536 + 6, event["seqn"].asUInt());
    EXPECT_EQ(45.5, event["lati"].asDouble());
    EXPECT_EQ(-73.25, event["long"].asDouble());
    EXPECT_EQ(30.0, event["alti"].asDouble());
}

TEST_F(UplinkTest, FskUplinksCarryTheFskFiguresAndTheCurrentTimeWhenTheGatewayGaveNone) {
    Uplink uplink;
    // This head has no time member, so the event must supply its own.
    const std::string rxpk = R"({"tmst":1000,"modu":"FSK","datr":50000,"rssi":-40)";
    ASSERT_FALSE(send(uplink.bytes(), rxpk, 0, true).rejected);
    const std::string text = payloadOn(takeEvents(), "lora/" + DEVICE + "/up");
    // The head's own datr stays as given and the FSK fields follow as strings, so datr appears
    // twice in the text.
    EXPECT_NE(std::string::npos, text.find(R"("datr":50000,"rssi":-40,"fdev":"25000","datr":"50000","lsnr":0.0,)"))
        << text;
    EXPECT_TRUE(MacTest::parseJson(text)["time"].isString());
}

TEST(SignalStatistics, TheAverageWeighsAtMostAThousandSamples) {
    SignalStatistics statistics;
    statistics.add(-40);
    EXPECT_EQ(-40, statistics.minimum);
    EXPECT_EQ(-40, statistics.maximum);
    EXPECT_EQ(-40, statistics.average);
    statistics.add(-60);
    EXPECT_EQ(-60, statistics.minimum);
    // The average is the mean of both samples: (-40 + -60) / 2 = -50.
    EXPECT_EQ(-50, statistics.average);
    // 2000 more samples pass the cap, so samples stops at MAX_SAMPLES.
    for (int i = 0; i < 2000; ++i) statistics.add(-60);
    EXPECT_EQ(SignalStatistics::MAX_SAMPLES, statistics.samples);
    const int32_t before = statistics.average;
    // With before near -60, before / 1000 truncates to 0, so this sample raises the average by
    // 2000 / 1000 = 2.
    statistics.add(2000);
    EXPECT_EQ(SignalStatistics::MAX_SAMPLES, statistics.samples);
    EXPECT_EQ(2000, statistics.maximum);
    // 2000 / 1000 - average / 1000, each truncated toward zero.
    EXPECT_EQ(before + 2, statistics.average);
}

}  // namespace UplinkCases
}  // namespace
