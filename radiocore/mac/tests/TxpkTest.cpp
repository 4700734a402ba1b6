// The txpk object of a downlink, built from the gateway entry of the device's
// table.
#include "GatewayTestSupport.h"

#include "Device/BestGatewayChannel.h"
#include "Device/Device.h"
#include "Device/TxpkJson.h"
#include "../DownlinkEvents.h"

namespace GatewayTest {
namespace {
namespace TxpkCases {

const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
const Lora::EUI APP_EUI("00-80-00-00-a0-00-00-02");
const uint8_t FRAME_BYTES[] = {0x60, 0xDA, 0x1B, 0x01, 0x26, 0x00, 0x01, 0x00, 0xAB, 0xCD, 0xEF, 0x01};

class TxpkTest : public GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        UtcTimeRecord joined;
        currentUtcTime(joined);
        const Lora::CypherKey key(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
        device = std::make_unique<Device>(0x26011BDA, DEV_EUI, DEV_EUI, APP_EUI, 0x13, key, key, 0, 0, 0, false,
                                          joined, "", "", "meter", "P-1", "SN-1", "hw1", "fw1");
        // The one-second RX1 delay is the offset behind every first-window time below: an uplink
        // at tmst 5000000 is answered at 6000000.
        device->setRx1Delay(1);
        // frame.bytes points at static storage, so the pointer stays valid for every test.
        frame.bytes = FRAME_BYTES;
        frame.length = sizeof FRAME_BYTES;
    }
    void TearDown() override {
        // The device is released before the fixture's own teardown, in the reverse of SetUp's
        // order.
        device.reset();
        GatewayFixture::TearDown();
    }

    // The txpk for an uplink heard by GATEWAY_A; null when none was made.
    Json::Value txpkAfter(const Uplink& uplink, int8_t window) {
        // The uplink must be in the table first: formTxpkJson reads GATEWAY_A's entry and fails
        // for a gateway the table has not heard.
        table.NewFrame(*makeFrame(uplink));
        Json::Value output;
        // On failure a null value comes back, so callers can test isNull, and any member they read
        // is absent.
        if (!formTxpkJson(table, *device, GATEWAY_A, frame, output, window)) return Json::Value();
        return output["txpk"];
    }

    std::unique_ptr<Device> device;
    // Tests that form several txpks assign a fresh table between cases, so one case's uplink
    // cannot feed the next.
    BestGatewayChannel table;
    TxpkFrame frame;
};

TEST_F(TxpkTest, ClassAAnswerInTheFirstWindow) {
    device->setTransmitPending(true);
    // 5000000 plus the one-second RX1 delay gives tmst 6000000, and twnd echoes the window passed
    // in.
    const Json::Value txpk = txpkAfter({GATEWAY_A, 5000000, 50, -80, 7}, 1);
    Json::Value expected = parseJson(R"({
        "tmst": 6000000, "rfch": 0, "ncrc": true, "modu": "LORA", "datr": "SF9BW125", "freq": 868.1,
        "codr": "4/5", "ipol": true, "size": 12, "twnd": 1,
        "appeui": "00-80-00-00-a0-00-00-02", "deveui": "00-80-00-00-a0-00-12-34",
        "gweui": "00-80-00-00-00-a0-00-01", "data": "YNobASYAAQCrze8B"})");
    // powe is taken from the current channel plan rather than written out, so the test holds for
    // any plan's limit at 868.1 MHz.
    expected["powe"] = Lora::currentChannelPlan->getMaxTxPower(868100000);
    EXPECT_EQ(expected.toStyledString(), txpk.toStyledString());
}

TEST_F(TxpkTest, GatewayTimestampWrapsAtThirtyTwoBits) {
    device->setTransmitPending(true);
    // 4294967000 + 1000000 = 4295967000, and subtracting 2^32 (4294967296) leaves 999704: tmst is
    // kept to 32 bits.
    EXPECT_EQ(999704u, txpkAfter({GATEWAY_A, 4294967000ull, 50, -80, 7}, 1)["tmst"].asUInt64());
}

TEST_F(TxpkTest, JoinAcceptInTheSecondWindowUsesTheJoinDelay) {
    // With joinAccept set, the offset comes from the join delay rather than the device's RX1
    // delay.
    frame.joinAccept = true;
    Uplink joinRequest{GATEWAY_A, 3000000, 50, -80, 7, true};
    const Json::Value txpk = txpkAfter(joinRequest, 2);
    // 3000000 plus six seconds gives 9000000 for the second window.
    EXPECT_EQ(9000000u, txpk["tmst"].asUInt64());
    EXPECT_EQ(2, txpk["twnd"].asInt());
    // Unlike the first-window answer above at 868.1 MHz and SF9, the join's second window answers
    // at 869.525 MHz and SF12BW125.
    EXPECT_DOUBLE_EQ(869.525, txpk["freq"].asDouble());
    EXPECT_EQ("SF12BW125", txpk["datr"].asString());
}

// A class C downlink goes out on the device's RX2 frequency to the hertz,
// written as its exact decimal.
TEST_F(TxpkTest, ClassCFrequencyIsWrittenExactly) {
    for (const uint32_t hz : {869525000u, 923300000u}) {
        device->setRx2Frequency(hz);
        const Json::Value txpk = txpkAfter({GATEWAY_A, 5000000, 50, -80, 7}, Lora::WINDOW_RX2_CLASS_C);
        ASSERT_FALSE(txpk.isNull());
        // The parsed value must equal hz / 1e6, and the written text must show the short decimal,
        // so any rounding error in the conversion fails here.
        EXPECT_EQ(hz / 1e6, txpk["freq"].asDouble());
        Json::Value datagram;
        datagram["txpk"] = txpk;
        const std::string text = DownlinkEvents::text(datagram);
        const std::string written = hz == 869525000u ? "\"freq\" : 869.525," : "\"freq\" : 923.3,";
        EXPECT_NE(std::string::npos, text.find(written)) << text;
    }
}

TEST_F(TxpkTest, FskWindowHasNoCodingRate) {
    device->setTransmitPending(true);
    Uplink fsk{GATEWAY_A, 5000000, 0, -80, 7};
    fsk.frequency = 868800000;
    // A zero bandwidth with FSK_SPREADING_FACTOR gives an FSK uplink, and the answer mirrors that
    // modulation.
    fsk.datarate = {0, Lora::FSK_SPREADING_FACTOR};
    const Json::Value txpk = txpkAfter(fsk, 1);
    EXPECT_EQ("FSK", txpk["modu"].asString());
    EXPECT_EQ(50000, txpk["datr"].asInt());
    EXPECT_EQ(25000, txpk["fdev"].asInt());
    EXPECT_FALSE(txpk["ncrc"].asBool());
    // codr is left out entirely, not written empty.
    EXPECT_FALSE(txpk.isMember("codr"));
}

TEST_F(TxpkTest, CodingRateText) {
    device->setTransmitPending(true);
    // Zero numerator and denominator give the default 4/5, and at bandwidth 812 denominators 7 and
    // 8 gain the LI suffix while 4/6 stays plain.
    const struct Case {
        uint16_t numerator, denominator;
        uint32_t bandwidth;
        const char* text;
    } cases[] = {{0, 0, 125, "4/5"}, {4, 6, 125, "4/6"}, {4, 8, 125, "4/8"},
                 {4, 8, 812, "4/8LI"}, {4, 7, 812, "4/7LI"}, {4, 6, 812, "4/6"}};
    for (const Case& item : cases) {
        table = BestGatewayChannel();
        Uplink uplink{GATEWAY_A, 5000000, 50, -80, 7};
        uplink.codingRateNumerator = item.numerator;
        uplink.codingRateDenominator = item.denominator;
        uplink.datarate = {item.bandwidth, 9};
        EXPECT_EQ(item.text, txpkAfter(uplink, 1)["codr"].asString()) << item.numerator << "/" << item.denominator;
    }
}

TEST_F(TxpkTest, TransmitTimeByDeviceState) {
    // A pending answer ignores its scheduled 77000000 and is timed from the uplink. 4294967396 is
    // 2^32 + 100, so that scheduled tmst wraps to 100. A GPS schedule goes into tmms unchanged,
    // class C sends imme, and class A with nothing scheduled falls back to uplink plus RX1 delay.
    const struct Case {
        const char* name;
        bool pending;
        bool classC;
        uint64_t scheduled;
        bool gps;
        const char* member;
        uint64_t value;
    } cases[] = {
        {"pending answer", true, false, 77000000, false, "tmst", 6000000},
        {"scheduled on tmst", false, false, 4294967396ull, false, "tmst", 100},
        {"scheduled on GPS time", false, false, 1300000000123ull, true, "tmms", 1300000000123ull},
        {"class C", false, true, 0, false, "imme", 1},
        {"class A without schedule", false, false, 0, false, "tmst", 6000000},
    };
    for (const Case& item : cases) {
        table = BestGatewayChannel();
        device->setTransmitPending(item.pending);
        // Setting multicast to 2 is what makes the device class C in the third case.
        device->session().multicast = item.classC ? 2 : 0;
        frame.scheduledTime = item.scheduled;
        frame.gpsTime = item.gps;
        const Json::Value txpk = txpkAfter({GATEWAY_A, 5000000, 50, -80, 7}, 1);
        ASSERT_TRUE(txpk.isMember(item.member)) << item.name << txpk.toStyledString();
        EXPECT_EQ(item.value, txpk[item.member].asUInt64()) << item.name;
        // Exactly one timing member may be present, so the other two must be absent.
        for (const char* other : {"tmst", "tmms", "imme"}) {
            if (std::string(other) == item.member) continue;
            EXPECT_FALSE(txpk.isMember(other)) << item.name;
        }
    }
}

TEST_F(TxpkTest, BoardFormGetsAntennaAndBoard) {
    device->setTransmitPending(true);
    Uplink uplink{GATEWAY_A, 5000000, 50, -80, 7};
    // In the board form, ant and brd take the place of rfch.
    uplink.boardForm = true;
    const Json::Value txpk = txpkAfter(uplink, 1);
    EXPECT_EQ(0, txpk["ant"].asInt());
    EXPECT_EQ(0, txpk["brd"].asInt());
    EXPECT_FALSE(txpk.isMember("rfch"));
}

TEST_F(TxpkTest, NothingForAnInvalidOrUnknownGateway) {
    // Only GATEWAY_A is in the table, so GATEWAY_B is unknown, while 0 and invalidGatewayKey are
    // refused as invalid addresses.
    table.NewFrame(*makeFrame({GATEWAY_A, 5000000, 50, -80, 7}));
    DatabaseTest::LogCapture log;
    const struct Case {
        uint64_t gateway;
        const char* warning;
    } cases[] = {
        {0, "GW:00-00-00-00-00-00-00-00|PACKET-TX|FormJsonString called with empty or invalid gateway address"},
        {invalidGatewayKey,
         "GW:ff-ff-ff-ff-ff-ff-ff-ff|PACKET-TX|FormJsonString called with empty or invalid gateway address"},
        {GATEWAY_B, "GW:00-80-00-00-00-a0-00-02|PACKET-TX|Failed to find gateway"},
    };
    for (const Case& item : cases) {
        Json::Value output;
        EXPECT_FALSE(formTxpkJson(table, *device, item.gateway, frame, output, 1));
        // A failed call leaves output null.
        EXPECT_TRUE(output.isNull());
        EXPECT_TRUE(log.contains(item.warning)) << item.warning;
    }
}

}  // namespace TxpkCases
}  // namespace
}  // namespace GatewayTest
