// The section builders of the array layout and the array-card writer.
#include "GlobalConfTestSupport.h"
#include "LogCapture.h"

namespace GlobalConfTest {
namespace {

// Inherits the fixture's reset in SetUp and TearDown, so every test starts with empty settings,
// chip index 0 and fresh card folders.
class GlobalConfSectionsTest : public GlobalConfFixture {};

// The lowercase "eu868" and the unlisted "CN470" both give band 0, so only an exact match of a
// listed plan name yields a band.
TEST_F(GlobalConfSectionsTest, BandOfEachPlanName) {
    const struct {
        const char* plan;
        unsigned band;
    } cases[] = {{"US915", 915}, {"AU915", 915}, {"AS923-3", 915}, {"KR920", 915}, {"EU868", 868},
                 {"IN865", 868}, {"RU864", 868}, {"ISM2400", 2400}, {"eu868", 0}, {"CN470", 0}};
    for (const auto& c : cases) EXPECT_EQ(c.band, bandForPlan(c.plan)) << c.plan;
}

// One requested number fills the sub-band and the AS and RU frequency fields, so each case drives
// whichever field its plan reads. Only the AU915 cases also check that the repaired sub-band 1 is
// written back to the record and to the lora settings.
TEST_F(GlobalConfSectionsTest, ChipChannelsRepairAndFallBack) {
    const struct {
        const char* plan;
        const char* settings;
        uint32_t requested;     // frequencyAS / frequencyRU / subBand of the plan record
        const char* warning;    // nullptr: none
        uint32_t firstChannel;  // chan_multiSF_0, 0 when absent
        uint32_t centre;
        bool standardAndFsk;
    } cases[] = {
        {"AU915", "{}", 0, "Invalid ['lora']['frequencySubBand'] setting 0, using sub-band 1", 915200000, 915900000, false},
        {"AU915", "{}", 9, "Invalid ['lora']['frequencySubBand'] setting 9, using sub-band 1", 915200000, 915900000, false},
        // An AS923 offset below -1.2 MHz leaves chip 0 no accepted centre.
        {"AS923", R"({"lora": {"frequencyAS_Offset": -1300000}})", 922400000,
         "Invalid center frequency, using default frequency 922300000", 921900000, 922600000, true},
        {"RU864", "{}", 0, "Invalid center frequency, using default channels", 868900000, 869000000, true},
        {"ISM2400", "{}", 0, nullptr, 0, 0, true},
    };
    for (const auto& c : cases) {
        // buildChipChannels advances chipIndex, which is checked as 1 below, so each case must
        // start again from 0.
        reset();
        SCOPED_TRACE(std::string(c.plan) + " " + c.settings);
        configure(c.plan, c.settings);
        RadioPlan plan;
        plan.planName = c.plan;
        // The cast keeps only the low eight bits, so the AS923 and RU864 cases put a truncated
        // frequency into a field this test never checks.
        plan.subBand = static_cast<uint8_t>(c.requested);
        plan.frequencyAS = c.requested;
        plan.frequencyRU = c.requested;
        Json::Value chip;
        // Created before the build so that any repair warning it logs is captured.
        NRV::Testing::LogCapture log;
        buildChipChannels(chip, plan);
        EXPECT_EQ(1u, chipIndex());
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains(c.warning)) << log.text();
        }
        EXPECT_EQ(c.firstChannel, chip["chan_multiSF_0"]["chan_rx_freq"].asUInt());
        EXPECT_EQ(c.centre, chip["chip_center_freq"].asUInt());
        EXPECT_TRUE(chip["chip_enable"].asBool());
        // Only the AS923, RU864 and ISM2400 cases expect an FSK channel; the AU915 chips have
        // none.
        EXPECT_EQ(c.standardAndFsk, chip.isMember("chan_FSK"));
        if (std::string(c.plan) == "AU915") {
            EXPECT_EQ(1, plan.subBand);
            EXPECT_EQ(1, lora()["frequencySubBand"].asInt());
        }
    }
}

TEST_F(GlobalConfSectionsTest, ChannelTableAndListenBeforeTalkOfChipsWithMissingChannels) {
    configure("IN865", R"({"lora": {"lbtScanTime": 128}})");
    RadioPlan plan;
    plan.planName = "IN865";
    plan.frequencyIN = 866000000;
    Json::Value chip0;
    Json::Value chip1;
    buildChipChannels(chip0, plan);
    // The same record is reused under another plan name for the second chip, built after the first
    // so chipIndex has already advanced.
    plan.planName = "RU864";
    plan.frequencyRU = 0;  // chip 1 falls back to five channels
    buildChipChannels(chip1, plan);

    // Both chips fill the first packetForwarders record, ten entries each: chip 0 at 0 to 9 and
    // chip 1 at 10 to 19, with entries 8 and 9 of each chip holding the standard and FSK channels.
    publishChannelTable(chip0, chip1);
    const Json::Value& channels = channelTable()[0]["channels"];
    ASSERT_EQ(20u, channels.size());
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 865062500, "bandwidth": 125000})"), normalised(channels[0]));
    // A missing channel becomes a disabled entry with zero frequency and bandwidth; a standard
    // entry keeps spread_factor 0 and an FSK entry keeps "FSK" even when disabled.
    EXPECT_EQ(parse(R"({"enabled": false, "frequency": 0, "bandwidth": 0})"), normalised(channels[7]));
    EXPECT_EQ(parse(R"({"enabled": false, "frequency": 0, "bandwidth": 0, "spread_factor": 0})"),
              normalised(channels[8]));
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 865500000, "bandwidth": 125000, "spread_factor": "FSK"})"),
              normalised(channels[9]));
    EXPECT_EQ(parse(R"({"enabled": true, "frequency": 864900000, "bandwidth": 125000})"), normalised(channels[14]));
    EXPECT_EQ(parse(R"({"enabled": false, "frequency": 0, "bandwidth": 0})"), normalised(channels[15]));
    EXPECT_EQ(parse(R"({"enabled": false, "frequency": 0, "bandwidth": 0, "spread_factor": "FSK"})"),
              normalised(channels[19]));

    Json::Value lbt;
    // The scan table holds eight entries per chip, chip 1's starting at index 8, and a missing
    // channel leaves freq_hz null rather than 0; scan_time_us is the overridden lbtScanTime of
    // 128.
    buildLbtConf(lbt, chip0, chip1);
    const Json::Value& scans = lbt["chan_cfg"];
    ASSERT_EQ(16u, scans.size());
    EXPECT_EQ(parse(R"({"freq_hz": 865062500, "scan_time_us": 128, "transmit_time_ms": 4000})"), normalised(scans[0]));
    EXPECT_TRUE(scans[7]["freq_hz"].isNull());
    EXPECT_EQ(864100000u, scans[8]["freq_hz"].asUInt());
    EXPECT_TRUE(scans[15]["freq_hz"].isNull());
}

// Here only public 1 or true gives loramac_public. The six-character AB12CD is kept, while a two-
// or sixteen-character sync word is replaced by C194C1 with a warning, and an absent one takes
// C194C1 silently.
TEST_F(GlobalConfSectionsTest, BoardKeysFromTheSettings) {
    const struct {
        const char* settings;
        bool loramacPublic;
        const char* fskSync;
        bool warned;
    } cases[] = {
        {R"({"network": {"public": 1}, "lora": {"fskSYNC": "C1"}})", true, "C194C1", true},
        {R"({"network": {"public": 2}, "lora": {"fskSYNC": "0123456789ABCDEF"}})", false, "C194C1", true},
        {R"({"network": {"public": true}, "lora": {"fskSYNC": "AB12CD"}})", true, "AB12CD", false},
        {R"({"network": {"public": null}})", false, "C194C1", false},
    };
    for (const auto& c : cases) {
        reset();
        SCOPED_TRACE(c.settings);
        configure("EU868", c.settings);
        // Two chips with three channels between them; the expected board_rx_freq of 868.3 MHz lies
        // midway between the lowest channel, 867.1 MHz, and the highest, 869.5 MHz.
        Json::Value document = parse(R"({"SX1301_array_conf": [{"SX1301_conf": [
            {"chan_multiSF_0": {"chan_rx_freq": 868100000}, "chan_multiSF_3": {"chan_rx_freq": 867100000}},
            {"chan_multiSF_5": {"chan_rx_freq": 869500000}}]}]})");
        NRV::Testing::LogCapture log;
        buildArrayBoardConf(document, "EU868");
        const Json::Value& board = document["SX1301_array_conf"][0];
        EXPECT_EQ(c.loramacPublic, board["loramac_public"].asBool());
        EXPECT_EQ(c.fskSync, board["FSK_sync"].asString());
        EXPECT_EQ(c.warned, log.contains("FSK SYNC invalid. Using the Default value")) << log.text();
        EXPECT_EQ(868300000u, board["board_rx_freq"].asUInt());
        EXPECT_EQ(7000000u, board["board_rx_bw"].asUInt());
    }
}

// gateway_ID is the given id left-padded with zeros to 16 characters, and lora's downstreamPort of
// 0 gives way to udp's 1701. The expected beacon power 11 equals beaconPower 14 less the base
// antennaGain 3, and the starting beacon_conf keeps its own member.
TEST_F(GlobalConfSectionsTest, GatewayKeysPortsAndBeacon) {
    configure("EU868", R"({"lora": {"downstreamPort": 0, "upstreamPort": 1700, "serverAddress": "192.0.2.1",
                                    "beaconInterval": 128, "beaconFrequency": 869525000, "beaconPower": 14,
                                    "beaconInfoDesc": 0, "autoquitThreshold": -1},
                           "udp": {"downstreamPort": 1701}})");
    Json::Value document = parse(R"({"gateway_conf": {"beacon_conf": {"extra": 1}}})");
    buildGatewayConf(document, "e19c");
    const Json::Value& gateway = document["gateway_conf"];
    EXPECT_EQ("000000000000e19c", gateway["gateway_ID"].asString());
    EXPECT_EQ(1701u, gateway["serv_port_down"].asUInt());
    EXPECT_EQ(1700u, gateway["serv_port_up"].asUInt());
    EXPECT_EQ("192.0.2.1", gateway["server_address"].asString());
    EXPECT_EQ(60u, gateway["autoquit_threshold"].asUInt());
    EXPECT_EQ(11, gateway["beacon_conf"]["power"].asInt());
    EXPECT_EQ(1, gateway["beacon_conf"]["extra"].asInt());
}

TEST_F(GlobalConfSectionsTest, ArrayCardWithDiversityOrLbtAndASecondEui) {
    startingDocument(sourceFile("start/v2.json"));
    configure("US915", R"({"lora": {"frequencySubBand": 2, "frequencySubBand2": 3, "diversity": true}})");
    ASSERT_TRUE(WriteGlobalConfV2(LORA_PATH, CARD1_EUI, CARD2_EUI, "US915"));
    // No accessory cards are listed, so only card 1 gets a file even though a second EUI is
    // passed.
    EXPECT_FALSE(written(2));
    const Json::Value board = writtenDocument(1)["SX1301_array_conf"][0];
    ASSERT_EQ(2u, board["SX1301_conf"].size());
    // Both chips on the first sub-band; the second key is not read.
    EXPECT_EQ(board["SX1301_conf"][0], board["SX1301_conf"][1]);
    // The channel follows frequencySubBand 2, not the 3 set under frequencySubBand2.
    EXPECT_EQ(903900000u, board["SX1301_conf"][1]["chan_multiSF_0"]["chan_rx_freq"].asUInt());
    // Identical chips give identical channel records, and without lbtEnabled no lbt_conf is
    // written.
    EXPECT_EQ(channelTable()[0]["channels"][0], channelTable()[0]["channels"][10]);
    EXPECT_FALSE(board.isMember("lbt_conf"));

    reset();
    startingDocument(sourceFile("start/v2.json"));
    configure("US915", R"({"lora": {"frequencySubBand": 2, "lbtEnabled": true}})");
    NRV::Testing::LogCapture log;
    ASSERT_TRUE(WriteGlobalConfV2(LORA_PATH, CARD1_EUI, "", "US915"));
    // The second chip's missing sub-band is repaired under its own key.
    EXPECT_TRUE(log.contains("Invalid ['lora']['frequencySubBand2'] setting 0, using sub-band 1")) << log.text();
    EXPECT_EQ(2, lora()["frequencySubBand"].asInt());
    EXPECT_EQ(1, lora()["frequencySubBand2"].asInt());
    // With lbtEnabled the board gains an lbt_conf whose scan table has 16 entries, eight per chip.
    EXPECT_EQ(16u, writtenDocument(1)["SX1301_array_conf"][0]["lbt_conf"][0]["chan_cfg"].size());
}

}  // namespace
}  // namespace GlobalConfTest
