/*
 * Tests the rxpk path of ReceivePushData. Each packet object in a body is checked member by member
 * and turned into a ReceivedPacket for the MAC layer, collected in scope.packets. Its text is
 * recorded in rxpkTexts and recentRxpkList, and the listed gateway's timestamps and per-channel
 * counters are updated. A faulty packet or body is logged as "Message rejected - " with its reason
 * and abandons the whole datagram, and copies of one packet are reduced to the best heard. The
 * datarate and coding-rate parsers and the channel counter map are tested on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Forwarder/RadioTexts.h"
#include "Forwarder/RxpkParser.h"
#include "JsonTestSupport.h"
#include "nrv/Text.h"
#include "nrv/JsonNesting.h"

using namespace ForwarderTest;
using JSON::Receive::Datarate;

namespace {

class RxpkTest : public ::testing::Test {
protected:
    LinksScope scope;
    // Listing GATEWAY_EUI first is what lets counters, timestamps and channel counts land on
    // gateway. An unlisted gateway still gets its packets delivered but gains no entry.
    FakeGateway& gateway = scope.registry.list(GATEWAY_EUI);
};

}  // namespace

TEST(RadioTexts, ReadDatarates) {
    struct Case {
        const char* text;
        uint32_t bandwidth;
        uint32_t spreadingFactor;
    };
    // SF takes a spreading factor up to 12, decimal or hex, and BW takes a bandwidth in the unit
    // written. K or M multiplies by 1000 or 1000000 and may stand in for the decimal point: 1K625
    // is 1.625 × 1000 = 1625, and 1M5 is 1500000, up to 100M. A bare number, 50000 accepted and
    // 49999 refused, is an FSK bitrate marked by spreading factor 13.
    const std::vector<Case> cases = {
        {"SF7BW125", 125, 7},
        {"SF12BW500", 500, 12},
        {"SF0x0aBW250", 250, 10},
        {"SF0x0BW250", 250, 0},
        {"SF0xBW250", 125, 12},
        {"SF5BW1625", 1625, 5},
        {"SF7BW125K", 125000, 7},
        {"SF7BW1K625", 1625, 7},
        {"SF7BW1M5", 1500000, 7},
        {"SF7BW100M", 100000000, 7},
        {"SF0BW125", 125, 0},
        {"50000", 50000, 13},
        // Anything else keeps 125 kHz, spreading factor 12.
        {"", 125, 12},
        {"LORA", 125, 12},
        {"sf7bw125", 125, 12},
        {"SF13BW125", 125, 12},
        {"SFBW125", 125, 12},
        {"SF7BW", 125, 12},
        {"SF7BW0", 125, 12},
        {"SF7 BW125", 125, 12},
        {"SF7BW125x", 125, 12},
        {"SF7BW1K6251", 125, 12},
        {"SF7BW101M", 125, 12},
        {"SF7BW99999999999999999999999", 125, 12},
        {"49999", 125, 12},
    };
    for (const Case& c : cases) {
        Datarate datarate = JSON::Receive::parseDatarate(c.text);
        EXPECT_EQ(datarate.bandwidth, c.bandwidth) << c.text;
        EXPECT_EQ(datarate.spreadingFactor, c.spreadingFactor) << c.text;
    }
}

TEST(RadioTexts, ReadCodingRates) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // The result packs the denominator in the upper 16 bits and the numerator in the lower: "4/5"
    // gives 5 << 16 | 4 = 0x00050004. Only the denominator may be hex; a denominator over 16 bits,
    // trailing text or any other form gives 0.
    const std::vector<Case> cases = {
        {"4/5", 5u << 16 | 4}, {"4/8", 8u << 16 | 4}, {"4/0x6", 6u << 16 | 4}, {"2/3", 3u << 16 | 2},
        {"OFF", 0},            {"", 0},             {"4/", 0},             {"/5", 0},
        {"4-5", 0},            {"4/5x", 0},         {"4/70000", 0},        {"0x4/5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(JSON::Receive::parseCodingRate(c.text), c.expected) << c.text;
}

TEST_F(RxpkTest, VersionOnePacketReachesTheMacLayer) {
    receive(rxpkBody({packetV1()}));
    ASSERT_EQ(scope.packets.size(), 1u);
    const ReceivedPacket& packet = scope.packets[0];
    EXPECT_EQ(packet.gatewayEui, GATEWAY_EUI);
    EXPECT_EQ(ntohs(packet.gatewayAddress.sin_port), 1700);
    EXPECT_EQ(packet.jsonVersion, 1);
    EXPECT_TRUE(packet.crcGood);
    // tmst and tmms are copied through unchanged.
    EXPECT_EQ(packet.tmst, 3512348611u);
    EXPECT_EQ(packet.tmms, 1394283630123u);
    EXPECT_TRUE(packet.time.valid);
    EXPECT_EQ(packet.time.hour, 10);
    // The ".250000" of the time member becomes 250000 microseconds.
    EXPECT_EQ(packet.time.microsecond, 250000);
    // freq in MHz becomes Hz: 868.3 gives 868300000.
    EXPECT_EQ(packet.frequency, 868300000u);
    EXPECT_FALSE(packet.fsk);
    EXPECT_EQ(packet.bandwidth, 125u);
    EXPECT_EQ(packet.spreadingFactor, 7u);
    EXPECT_EQ(packet.codingRateNumerator, 4);
    EXPECT_EQ(packet.codingRateDenominator, 5);
    EXPECT_EQ(packet.rssi, -35);
    EXPECT_EQ(packet.channel, 2);
    EXPECT_EQ(packet.rfChain, 1);
    // SNR is kept in tenths of a dB: lsnr 9.5 gives 95.
    EXPECT_EQ(packet.snr, 95);
    ASSERT_EQ(packet.payloadLength, 3);
    EXPECT_EQ(packet.payload[0], 1);
    EXPECT_EQ(packet.payload[2], 3);
    ASSERT_EQ(scope.rxpkTexts.size(), 1u);
    const std::string rxpkText = scope.rxpkTexts[0];
    // The recorded text is the packet object itself in compact form, not the whole body.
    EXPECT_EQ(rxpkText, JSON::Receive::compactText(rapidjson::Document().Parse(compact(packetV1()).c_str())));

    EXPECT_EQ(gateway.tmst, 3512348611u);
    EXPECT_EQ(gateway.tmms, 1394283630123u);
    EXPECT_EQ(gateway.counters.rx_ch_2, 1u);
    // A version-1 packet leaves the channel count alone; the version-2 test sees it set to 20.
    EXPECT_EQ(gateway.totalChannels, 0);
    ASSERT_EQ(recentRxpkList().snapshot().size(), 1u);
    EXPECT_EQ(recentRxpkList().snapshot()[0], rxpkText);
}

TEST_F(RxpkTest, EveryPacketOfADatagramIsHandled) {
    Json::Value second = packetV1();
    second["data"] = "BAUGBw==";
    second["size"] = 4;
    second["chan"] = 7;
    // Both packets of one rxpk array are handled in order, each counted on its own channel.
    receive(rxpkBody({packetV1(), second}));
    ASSERT_EQ(scope.packets.size(), 2u);
    EXPECT_EQ(scope.packets[0].payloadLength, 3);
    EXPECT_EQ(scope.packets[1].payloadLength, 4);
    EXPECT_EQ(gateway.counters.rx_ch_2, 1u);
    EXPECT_EQ(gateway.counters.rx_ch_7, 1u);
}

TEST_F(RxpkTest, FskPacketNeedsNoCodingRateOrSnr) {
    Json::Value fsk = packetV1();
    fsk["modu"] = "FSK";
    // A numeric datr is an FSK bitrate: 50000 gives bandwidth 50000 and spreading factor 13.
    fsk["datr"] = 50000;
    fsk.removeMember("codr");
    fsk.removeMember("lsnr");
    receive(rxpkBody({fsk}));
    ASSERT_EQ(scope.packets.size(), 1u);
    EXPECT_TRUE(scope.packets[0].fsk);
    EXPECT_EQ(scope.packets[0].bandwidth, 50000u);
    EXPECT_EQ(scope.packets[0].spreadingFactor, 13u);
    // Without lsnr the SNR stays 0.
    EXPECT_EQ(scope.packets[0].snr, 0);
}

TEST_F(RxpkTest, VersionTwoPacketTakesItsStrongestAntenna) {
    receive(rxpkBody({packetV2()}));
    ASSERT_EQ(scope.packets.size(), 1u);
    const ReceivedPacket& packet = scope.packets[0];
    EXPECT_EQ(packet.jsonVersion, 2);
    EXPECT_EQ(packet.board, 1u);
    ASSERT_EQ(packet.antennas.size(), 2u);
    // The antenna with the higher lsnr wins, 7.25 against 2.5, and its rssic and chan become the
    // packet's rssi and channel.
    EXPECT_EQ(packet.bestAntenna, 1);
    EXPECT_EQ(packet.rssi, -105);
    EXPECT_EQ(packet.channel, 5);
    // 7.25 dB in tenths is 72.5, kept as 72.
    EXPECT_EQ(packet.snr, 72);
    EXPECT_EQ(packet.antennas[0].rssis, -112);
    EXPECT_EQ(packet.antennas[0].fineTime, 77u);
    // ftstat 101 = 0b01100101
    EXPECT_EQ(packet.antennas[0].fineTimeStatus, 5);
    EXPECT_EQ(packet.antennas[0].fineTimeFlag, 1);
    EXPECT_EQ(packet.antennas[0].fineTimeHigh, 1);
    EXPECT_EQ(packet.antennas[1].frequencyOffset, -120);
    EXPECT_TRUE(packet.time.valid);  // no "time": the current time

    EXPECT_EQ(gateway.counters.rx_ch_5, 1u);
    // Only the chosen antenna's channel is counted.
    EXPECT_EQ(gateway.counters.rx_ch_3, 0u);
    EXPECT_EQ(gateway.totalChannels, 20);
}

TEST_F(RxpkTest, CopiesOfOnePacketAreReducedToTheBestHeard) {
    // Builds a 6-byte copy with the given data, channel and SNR. A null SNR turns it into an FSK
    // packet, the only kind that may lack lsnr.
    auto copy = [](const char* data, const Json::Value& snr, int chan) {
        Json::Value packet = packetV1();
        packet["data"] = data;
        packet["size"] = 6;
        packet["chan"] = chan;
        // Only FSK packets come without an SNR.
        if (snr.isNull()) {
            packet.removeMember("lsnr");
            packet["modu"] = "FSK";
            packet["datr"] = 50000;
        } else {
            packet["lsnr"] = snr;
        }
        return packet;
    };
    struct Case {
        const char* name;
        std::vector<Json::Value> packets;
        std::vector<int> channelsHandled;
    };
    // "AQIDBAUG" and "BQIDBAUG" differ only before their last five characters.
    const std::vector<Case> cases = {
        {"better second copy", {copy("AQIDBAUG", 5.5, 1), copy("BQIDBAUG", 7.0, 4)}, {4}},
        {"better first copy", {copy("AQIDBAUG", 7.0, 1), copy("BQIDBAUG", 5.5, 4)}, {1}},
        {"equal copies", {copy("AQIDBAUG", 7.0, 1), copy("BQIDBAUG", 7.0, 4)}, {1}},
        {"first without SNR", {copy("AQIDBAUG", Json::Value(), 1), copy("AQIDBAUG", 7.0, 4)}, {1, 4}},
        {"second without SNR", {copy("AQIDBAUG", 7.0, 1), copy("AQIDBAUG", Json::Value(), 4)}, {1, 4}},
        {"different packets", {copy("AQIDBAUG", 5.5, 1), copy("AQIDBAUH", 7.0, 4)}, {1, 4}},
        {"three copies", {copy("AQIDBAUG", 5.5, 1), copy("AQIDBAUG", 9.0, 4), copy("AQIDBAUG", 7.0, 6)}, {4}},
    };
    // Copies are matched by the end of their data, so the first three pairs count as one packet
    // each. The copy with the higher SNR is handled and a tie keeps the first. Copies without SNR
    // are never merged, nor are packets whose last data character differs. Of three copies only
    // the best, on channel 4, survives.
    for (const Case& c : cases) {
        // A fresh scope per case, so packets and counters start from zero.
        LinksScope local;
        FakeGateway& listed = local.registry.list(GATEWAY_EUI);
        receive(rxpkBody(c.packets));
        std::vector<int> handled;
        for (const ReceivedPacket& packet : local.packets) handled.push_back(packet.channel);
        EXPECT_EQ(handled, c.channelsHandled) << c.name;
        uint32_t counted = 0;
        // Channels 1, 4 and 6 all map to counters, so the dereference never meets nullptr. The sum
        // shows that dropped copies are not counted.
        for (int chan : {1, 4, 6}) counted += *listed.counters.counterFor(static_cast<uint64_t>(chan));
        EXPECT_EQ(counted, c.channelsHandled.size()) << c.name;
    }
}

TEST_F(RxpkTest, CrcErrorIsCountedAndGoesNoFurther) {
    LogCapture log;
    Json::Value bad = packetV1();
    // stat -1 marks a CRC error.
    bad["stat"] = -1;
    bad["tmst"] = 42;
    receive(rxpkBody({bad}));
    EXPECT_TRUE(scope.packets.empty());
    EXPECT_EQ(networkStatistics().rx_crc_errors, 1u);
    EXPECT_EQ(gateway.crcErrors, 1u);
    // The timestamp is still taken from the bad packet, even though the packet goes no further.
    EXPECT_EQ(gateway.tmst, 42u);
    EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-12-34|FRAME-RX|CRC-ERROR"));
}

TEST_F(RxpkTest, FaultyPacketsAreRejectedWithTheirReason) {
    using Change = std::function<void(Json::Value&)>;
    auto set = [](const char* name, Json::Value value) -> Change {
        // Captures by value, so each stored Change keeps its own member name and value after the
        // factory returns.
        return [name, value](Json::Value& packet) { packet[name] = value; };
    };
    auto remove = [](const char* name) -> Change {
        return [name](Json::Value& packet) { packet.removeMember(name); };
    };
    auto setAntenna = [](const char* name, Json::Value value) -> Change {
        // setAntenna changes the first antenna and removeAntenna the second; a fault in either
        // rejects the whole packet.
        return [name, value](Json::Value& packet) { packet["rsig"][0][name] = value; };
    };
    auto removeAntenna = [](const char* name) -> Change {
        return [name](Json::Value& packet) { packet["rsig"][1].removeMember(name); };
    };
    struct Case {
        Json::Value packet;
        Change change;
        std::string reason;
    };
    // Reasons fall into out-of-range values (freq, rssi, chan, lsnr, board), failed decodes (codr,
    // datr, data, size), members missing from the required list, and members of the wrong JSON
    // type or beyond the type's range, such as a negative tmst, rfch -1 or jver 300.
    const std::vector<Case> cases = {
        {packetV1(), set("freq", 0), "Invalid freq value"},
        {packetV1(), set("freq", -868.1), "Invalid freq value"},
        {packetV1(), set("freq", 5000.0), "Invalid freq value"},
        {packetV1(), set("codr", "OFF"), "Unable to read codingrate value"},
        {packetV1(), set("codr", ""), "Unable to read codingrate value"},
        // LoRa always has a coding rate (FSK has none: see above).
        {packetV1(), remove("codr"), "Unable to read codingrate value"},
        {packetV2(), remove("codr"), "Unable to read codingrate value"},
        {packetV1(), set("datr", "SF0BW125"), "Unable to read datarate value"},
        {packetV1(), set("rssi", -32768), "Invalid rssi value"},
        {packetV1(), set("rssi", 40000), "Invalid rssi value"},
        {packetV1(), set("chan", 10), "Invalid chan value"},
        {packetV1(), set("lsnr", -3276.8), "Invalid lsnr value"},
        {packetV1(), set("data", ""), "Data invalid :"},
        {packetV1(), set("data", "!!!!"), "Data invalid :!!!!"},
        {packetV1(), set("data", "QEBA==QA"), "Data invalid :QEBA==QA"},
        {packetV1(), set("size", 4), "Data size does not match bytes received"},
        {packetV1(), set("size", 2), "Data size does not match bytes received"},
        {packetV1(), remove("rfch"), "Missing 'rfch' data member"},
        {packetV1(), remove("tmst"), "Missing 'tmst' data member"},
        {packetV1(), remove("stat"), "Missing 'stat' data member"},
        {packetV1(), remove("lsnr"), "Missing 'lsnr' data member"},
        {packetV1(), set("tmst", "3512348611"), "Invalid 'tmst' data member"},
        {packetV1(), set("tmst", -1), "Invalid 'tmst' data member"},
        {packetV1(), set("stat", "1"), "Invalid 'stat' data member"},
        {packetV1(), set("size", -3), "Invalid 'size' data member"},
        {packetV1(), set("freq", "868.3"), "Invalid 'freq' data member"},
        {packetV1(), set("modu", 1), "Invalid 'modu' data member"},
        {packetV1(), set("data", 5), "Invalid 'data' data member"},
        {packetV1(), set("time", 0), "Invalid 'time' data member"},
        {packetV1(), set("codr", 5), "Invalid 'codr' data member"},
        {packetV1(), set("rfch", -1), "Invalid 'rfch' data member"},
        {packetV1(), set("jver", 300), "Invalid 'jver' data member"},
        {packetV1(), set("lsnr", "9.5"), "Invalid 'lsnr' data member"},
        {packetV1(), set("tmms", true), "Invalid 'tmms' data member"},
        {packetV2(), remove("brd"), "Missing 'brd' data member"},
        {packetV2(), set("brd", -1), "Invalid board value"},
        {packetV2(), remove("aesk"), "AES Key index not found"},
        {packetV2(), set("rsig", 4), "Invalid 'rsig' data member"},
        {packetV2(), setAntenna("rssic", -32768), "Invalid rssic value"},
        {packetV2(), setAntenna("lsnr", -3276.8), "Invalid lsnr value"},
        {packetV2(), setAntenna("ant", 256), "Invalid 'ant' data member"},
        {packetV2(), setAntenna("ftstat", "x"), "Invalid 'ftstat' data member"},
        {packetV2(), removeAntenna("rssic"), "Missing 'rssic' data member"},
        {packetV2(), removeAntenna("chan"), "Missing 'chan' data member"},
    };
    for (const Case& c : cases) {
        // A fresh scope per case, so each rejection is checked against an empty packet list.
        LinksScope local;
        LogCapture log;
        Json::Value packet = c.packet;
        c.change(packet);
        receive(rxpkBody({packet}));
        EXPECT_TRUE(local.packets.empty()) << c.reason;
        // The trailing newline anchors the end of the reason, so "Data invalid :" matches only
        // when the quoted data is empty.
        EXPECT_TRUE(log.contains("Message rejected - " + c.reason + "\n")) << c.reason << "\n" << log.text();
    }
}

TEST_F(RxpkTest, UnreadableBodiesAreRejected) {
    struct Case {
        std::string body;
        std::string reason;
    };
    // Text that does not parse as JSON is logged with an empty reason plus the parser note: empty
    // text, text after the object, an unfinished array and nesting one level past
    // NRV::JSON_NESTING_LIMIT. Parsed bodies of the wrong shape name the offending member.
    const std::vector<Case> cases = {
        {"", ""},
        {"not json", ""},
        {R"({"rxpk":[]} {})", ""},
        {R"({"rxpk":[)", ""},
        {std::string(NRV::JSON_NESTING_LIMIT + 1, '[') + std::string(NRV::JSON_NESTING_LIMIT + 1, ']'), ""},
        {"[1]", "PUSH_DATA body is not a JSON object"},
        {R"({"rxpk":{}})", "Invalid 'rxpk' data member"},
        {R"({"rxpk":[5]})", "Invalid 'rxpk' data member"},
        {R"({"stat":[]})", "Invalid 'stat' data member"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        receive(c.body);
        EXPECT_TRUE(log.contains("Message rejected - " + c.reason + "\n")) << c.body << "\n" << log.text();
        if (c.reason.empty()) {
            EXPECT_TRUE(log.contains(" Unable parse text as JSON")) << c.body;
        }
    }
    EXPECT_TRUE(scope.packets.empty());
}

// A refused datagram may hold up to 16 KB of whatever a sender put in it:
// the log quotes its first 256 bytes and its length.
TEST_F(RxpkTest, ARefusedBodyIsQuotedInTheLogByItsFirstBytes) {
    // The 5000-byte member is far beyond the 256 bytes the log quotes.
    const std::string refused = "{\"x\":\"" + std::string(5000, 'a') + "\"}";
    LogCapture log;
    receive("{\"rxpk\":" + refused + "}");
    EXPECT_TRUE(log.contains("Message rejected - Invalid 'rxpk' data member\n")) << log.text();
    // forLog gives the quoted form that must follow the reason on its own line.
    EXPECT_TRUE(log.contains(" " + NRV::Text::forLog(refused) + "\n")) << log.text();
    // A 300-byte prefix must not appear, which shows the quote was cut short.
    EXPECT_FALSE(log.contains(refused.substr(0, 300))) << log.text();
}

TEST_F(RxpkTest, RejectionAbandonsTheRestOfTheDatagram) {
    Json::Value bad = packetV1();
    bad["freq"] = 0;
    Json::Value body = parseJson(rxpkBody({bad, packetV1()}));
    // A valid status rides in the same body as the bad packet; no report on the gateway shows the
    // rest of the datagram was dropped.
    body["stat"] = parseJson(R"({"time":"2024-03-05 10:20:30 GMT","rxnb":1,"rxok":1,"rxfw":1,"ackr":100.0,)"
                             R"("dwnb":0,"txnb":0})");
    receive(compact(body));
    EXPECT_TRUE(scope.packets.empty());
    EXPECT_TRUE(gateway.reports.empty());
}

TEST_F(RxpkTest, MemberListCheckCanBeSkipped) {
    // This setting turns off the required-member check, so a missing rfch is accepted and read as
    // 0.
    networkServerConfig()["lora"]["skipPacketForwarderFieldCheck"] = true;
    Json::Value packet = packetV1();
    packet.removeMember("rfch");
    receive(rxpkBody({packet}));
    ASSERT_EQ(scope.packets.size(), 1u);
    EXPECT_EQ(scope.packets[0].rfChain, 0);
}

TEST_F(RxpkTest, MacLayerRejectionIsLogged) {
    LogCapture log;
    // The fake MAC layer answers with this verdict. The packet is still delivered, and the
    // rejection is logged with its reason and value.
    scope.verdict = FrameVerdict{true, "MIC check failed", 7};
    receive(rxpkBody({packetV1()}));
    EXPECT_EQ(scope.packets.size(), 1u);
    EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-12-34|FRAME-RX|REJECTED|REASON: MIC check failed VALUE: 7"));
}

TEST_F(RxpkTest, UnlistedGatewayStillDeliversPackets) {
    // With no entry, packets still reach the MAC layer, and receiving them does not create one.
    scope.registry.gateways.clear();
    receive(rxpkBody({packetV2()}));
    EXPECT_EQ(scope.packets.size(), 1u);
    EXPECT_TRUE(scope.registry.gateways.empty());
}

TEST(GatewayChannelCounters, MapEachConcentratorChannel) {
    GatewayChannelCounters counters;
    struct Case {
        uint64_t chan;
        uint32_t* counter;
    };
    // Channels 0–7 and 16–23 have counters of their own, 8 and 24 the high-bandwidth ones, 9 and
    // 25 FSK. For 10–15, anything above 25 and ~0, counterFor returns nullptr.
    const std::vector<Case> cases = {
        {0, &counters.rx_ch_0},      {7, &counters.rx_ch_7},    {8, &counters.rx_ch_hbw},
        {9, &counters.rx_ch_fsk},    {10, nullptr},             {15, nullptr},
        {16, &counters.rx_ch_16},    {23, &counters.rx_ch_23},  {24, &counters.rx_ch_hbw_2},
        {25, &counters.rx_ch_fsk_2}, {26, nullptr},             {~0ull, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(counters.counterFor(c.chan), c.counter) << c.chan;
}
