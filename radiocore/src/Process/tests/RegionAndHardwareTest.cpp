/*
 * Tests how channel-plan setup turns the network server configuration JSON into a band name, AS923
 * offset, RX2 frequency, datarate offsets, listen-before-talk values and a current channel plan,
 * and how board identity strings and driver files become hardware flags. setUpChannelPlan reads
 * and rewrites process-wide state: the configuration, the region offsets and the hardware flags.
 * The fixture therefore resets all three before and after every case, and again between table
 * rows. Hardware flags must be installed before setup, because the card type changes the results.
 */
#include <gtest/gtest.h>

#include "Lora/ChannelPlan.h"
#include "Process/ChannelPlanSetup.h"
#include "Process/HardwareFlags.h"
#include "TestRoot.h"
#include "Util/NetworkServerConfig.h"

namespace {

// Returns the parsed value without checking the reader's success flag.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// The process-wide configuration, region offsets and hardware, fresh for
// every case.
class RegionSetUpTest : public ::testing::Test {
protected:
    void SetUp() override { reset(HardwareFlags()); }
    // Resetting on the way out too keeps one case's globals from reaching later suites that do not
    // use this fixture.
    void TearDown() override { reset(HardwareFlags()); }

    // The configuration becomes an empty object rather than null. A case that needs a particular
    // card passes its flags here before calling setUp, so setup sees that card.
    void reset(const HardwareFlags& hardware) {
        networkServerConfig() = Json::Value(Json::objectValue);
        regionOffsets() = RegionOffsets();
        hardwareFlags() = hardware;
    }

    // Replaces the whole configuration and expects setup to succeed. It returns a reference into
    // the global "lora" member, which stays valid only until the configuration is next replaced by
    // reset or setUp.
    Json::Value& setUp(const std::string& configuration) {
        networkServerConfig() = parse(configuration);
        EXPECT_TRUE(setUpChannelPlan()) << configuration;
        return networkServerConfig()["lora"];
    }
};

// AS923-3 shows the offset at work: 923200000 plus -6600000 gives the expected RX2 of 916600000.
// For US915 the RX2 frequency depends on both the sub-band and the network's public flag. "868"
// comes back as "EU868", and an explicit rx2Frequency is kept.
TEST_F(RegionSetUpTest, PlanNameSetsBandOffsetAndRx2Frequency) {
    const struct {
        const char* configuration;
        const char* band;
        int32_t offset;
        uint32_t rx2Frequency;
    } cases[] = {
        {R"({"lora": {"channelPlan": "AS923-1"}})", "AS923", 0, 923200000},
        {R"({"lora": {"channelPlan": "AS923-3"}})", "AS923-3", -6600000, 916600000},
        {R"({"lora": {"frequencyBand": "915", "frequencySubBand": 2}, "network": {"public": 0}})", "US915", 0,
         923900000},
        {R"({"lora": {"frequencyBand": "915", "frequencySubBand": 2}, "network": {"public": 1}})", "US915", 0,
         923300000},
        {R"({"lora": {"frequencyBand": "915", "frequencySubBand": 0}, "network": {"public": 0}})", "US915", 0,
         922700000},
        {R"({"lora": {"frequencyBand": "868"}})", "EU868", 0, 869525000},
        {R"({"lora": {"frequencyBand": "EU868", "rx2Frequency": 869100000}})", "EU868", 0, 869100000},
    };
    for (const auto& c : cases) {
        // Without this reset, a row would inherit the previous row's AS923 offset and plan.
        reset(HardwareFlags());
        const Json::Value& lora = setUp(c.configuration);
        EXPECT_EQ(c.band, lora["frequencyBand"].asString()) << c.configuration;
        EXPECT_EQ(c.offset, regionOffsets().as923) << c.configuration;
        EXPECT_EQ(c.rx2Frequency, lora["rx2Frequency"].asUInt()) << c.configuration;
        EXPECT_NE(nullptr, Lora::currentChannelPlan);
    }
}

// Each configuration either lacks a usable region or names an unknown band or plan. A
// known-looking plan name beside an unknown band is still refused.
TEST_F(RegionSetUpTest, MissingOrUnknownRegionIsRefused) {
    for (const char* configuration : {R"({"lora": {}})", R"({"network": {}})", R"({"lora": {"frequencyBand": "433"}})",
                                      R"({"lora": {"channelPlan": "AS923-5", "frequencyBand": "EU433"}})"}) {
        // Assigned directly instead of through setUp, because setUp expects success.
        networkServerConfig() = parse(configuration);
        EXPECT_FALSE(setUpChannelPlan()) << configuration;
    }
}

// A DR6 offset of exactly 500000 is kept. A DR7 offset just one hertz beyond that is not clamped
// to 500000 but comes out as 300000.
TEST_F(RegionSetUpTest, DatarateOffsetsWithinHalfAMegahertz) {
    setUp(R"({"lora": {"frequencyBand": "EU868", "frequencyOffsetDR6": 500000, "frequencyOffsetDR7": 500001}})");
    EXPECT_EQ(500000, regionOffsets().dr6);
    EXPECT_EQ(300000, regionOffsets().dr7);
}

TEST_F(RegionSetUpTest, ListenBeforeTalkAndRssiOffsetsByCountryAndCard) {
    const Json::Value& japan = setUp(R"({"lora": {"channelPlan": "AS923", "country": "JAPAN2"}})");
    EXPECT_EQ(-80, japan["lbtRssiTarget"].asInt());
    EXPECT_EQ(128, japan["lbtScanTime"].asInt());
    EXPECT_FALSE(japan["lbtEnabled"].asBool());
    EXPECT_EQ(-4, japan["lbtRssiOffset"].asInt());
    EXPECT_EQ(-162, japan["sxOffset"].asInt());

    HardwareFlags sx1303;
    sx1303.sx1303Card = true;
    // The sx1303 card is installed before setup, since the KR920 sxOffset of -215 depends on it.
    reset(sx1303);
    const Json::Value& korea = setUp(R"({"lora": {"frequencyBand": "KR920"}})");
    EXPECT_EQ(-65, korea["lbtRssiTarget"].asInt());
    EXPECT_EQ(5000, korea["lbtScanTime"].asInt());
    EXPECT_EQ(30, korea["lbtRssiOffset"].asInt());
    EXPECT_EQ(-215, korea["sxOffset"].asInt());
    // The same sxOffset is also copied into the packetForwarder section.
    EXPECT_EQ(-215, networkServerConfig()["packetForwarder"]["sxOffset"].asInt());
}

// With uplink dwell time on AS923-2, minDatarate rises to 2 while the configured maxDatarate of 5
// stays. The DR6 offset becomes -200000, and the DR7 offset is zero both in the JSON and in
// regionOffsets.
TEST_F(RegionSetUpTest, UplinkDwellTimeRaisesTheLowestDatarates) {
    const Json::Value& lora = setUp(R"({"lora": {"channelPlan": "AS923-2", "dwelltimeUp": 1, "maxDatarate": 5}})");
    EXPECT_EQ(2, lora["minDatarate"].asInt());
    EXPECT_EQ(5, lora["maxDatarate"].asInt());
    EXPECT_EQ(-200000, lora["frequencyOffsetDR6"].asInt());
    EXPECT_EQ(0, lora["frequencyOffsetDR7"].asInt());
    EXPECT_EQ(0, regionOffsets().dr7);
}

TEST_F(RegionSetUpTest, ChannelMaskOrSubBandReachesTheRebuiltPlan) {
    setUp(R"({"lora": {"frequencyBand": "US915", "frequencySubBand": 2,
              "channelMask": "0001000000000000000f"}})");
    // installChannelPlan rebuilds the plan from the configuration just set up, and the mask is
    // then applied to that rebuilt plan.
    ASSERT_TRUE(installChannelPlan());
    applyConfiguredChannelMask();
    EXPECT_EQ(0x0000000fu, Lora::currentChannelPlan->getChannelMask(0));
    EXPECT_EQ(0x01u, Lora::currentChannelPlan->getChannelMask(2));

    // Without a channelMask, the sub-band alone decides the mask words that
    // applyConfiguredChannelMask leaves in the current plan.
    setUp(R"({"lora": {"frequencyBand": "US915", "frequencySubBand": 2}})");
    applyConfiguredChannelMask();
    EXPECT_EQ(0x0000ff00u, Lora::currentChannelPlan->getChannelMask(0));
    EXPECT_EQ(0x02u, Lora::currentChannelPlan->getChannelMask(2));
}

// Each row's expected flags are compared field by field, with the row label attached, so a failure
// names the board. The last BoardIdentity field turns on quilloraPlatform only for a board that
// otherwise gives no flags. Two matching 868 cards, or one v2 card, give sixteenChannel, while
// mixed 868 and 915 cards give no flags at all.
TEST(HardwareFlagsTest, BoardAndCardsGiveTheFlags) {
    const struct {
        BoardIdentity board;
        HardwareFlags expected;
        const char* label;
    } cases[] = {
        {{"BRSGW3AC-1.0", "", "", "", "", "", false}, {true, false, false, false, false, false, false}, "gateway 3"},
        {{"BRSGW3-LORA16", "", "", "", "", "", false}, {false, true, false, false, false, false, true}, "lora16"},
        {{"BRSGW2", "", "", "", "", "", true}, {false, false, false, true, false, false, false}, "quillora issue"},
        {{"BRSGW2", "", "", "", "", "", false}, {}, "other gateway"},
        {{"BRSAP3-X", "BRSAP3-TZH1-A", "", "", "", "", false}, {false, false, true, true, false, false, false}, "AP 3"},
        {{"", "", "PXBD-LORA-1.5", "PXBD-LORA-1.5", "L868", "M868", false},
         {false, false, false, false, false, false, true}, "two 868 cards"},
        {{"", "", "PXBD-LORA-1.5", "PXBD-LORA-1.5", "L868", "L915", false}, {}, "868 and 915 cards"},
        {{"", "", "PXBD-003-0.0", "", "", "", false}, {false, false, false, false, true, false, false}, "sx1303"},
        {{"", "", "PXBD-003-0.0", "PXBD-003-0.0", "E00-1", "E00-2", false},
         {false, false, false, false, true, false, true}, "two sx1303 E00"},
        {{"", "", "PXBD-LORA-2.1", "", "", "", false}, {false, false, false, false, false, true, true}, "v2 card"},
    };
    for (const auto& c : cases) {
        const HardwareFlags flags = classifyHardware(c.board);
        EXPECT_EQ(c.expected.gateway3Base, flags.gateway3Base) << c.label;
        EXPECT_EQ(c.expected.gateway3Lora16, flags.gateway3Lora16) << c.label;
        EXPECT_EQ(c.expected.accessPoint3, flags.accessPoint3) << c.label;
        EXPECT_EQ(c.expected.quilloraPlatform, flags.quilloraPlatform) << c.label;
        EXPECT_EQ(c.expected.sx1303Card, flags.sx1303Card) << c.label;
        EXPECT_EQ(c.expected.v2Card, flags.v2Card) << c.label;
        EXPECT_EQ(c.expected.sixteenChannel, flags.sixteenChannel) << c.label;
    }
}

// The board version loses its trailing newline, and the card version keeps only its first line.
// The second card's version is empty when no file for it was written.
TEST(HardwareFlagsTest, IdentityComesFromTheDriverFiles) {
    NRV::Testing::writeBoardFile("/sys/devices/platform/nrv-io/hw-version", "BRSGW2-XYZ\n");
    NRV::Testing::writeBoardFile("/sys/devices/platform/nrv-io/lora/hw-version", "PXBD-LORA-2.1\nextra\n");
    NRV::Testing::writeBoardFile("/etc/issue", "Norvane Quillora Platform\nVersion: 6.1.2\n");
    const BoardIdentity board = readBoardIdentity();
    EXPECT_EQ("BRSGW2-XYZ", board.hwVersion);
    EXPECT_EQ("PXBD-LORA-2.1", board.card1HwVersion);
    EXPECT_EQ("", board.card2HwVersion);
    EXPECT_TRUE(board.issueNamesQuillora);
}

}  // namespace
