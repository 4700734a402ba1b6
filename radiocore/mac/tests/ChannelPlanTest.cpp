// Behaviour every plan shares, and the constants of each region side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Lora/RegionalChannelPlans.h"
#include "Lora/SubBandChannelPlans.h"
#include "PlanTestSupport.h"
#include "nrv/Text.h"

namespace {
namespace ChannelPlanCases {

using Lora::ChannelPlan;
using Lora::ChannelPlanSettings;

// Any name other than the seven listed, including a misspelt one, yields an AU915 plan.
std::unique_ptr<ChannelPlan> makePlan(const std::string& region, const ChannelPlanSettings& settings) {
    if (region == "EU868") return std::make_unique<Lora::ChannelPlan_EU868>(settings);
    if (region == "KR920") return std::make_unique<Lora::ChannelPlan_KR920>(settings);
    if (region == "IN865") return std::make_unique<Lora::ChannelPlan_IN865>(settings);
    if (region == "AS923") return std::make_unique<Lora::ChannelPlan_AS923>(settings);
    if (region == "RU864") return std::make_unique<Lora::ChannelPlan_RU864>(settings);
    if (region == "ISM2400") return std::make_unique<Lora::ChannelPlan_ISM2400>(settings);
    if (region == "US915") return std::make_unique<Lora::ChannelPlan_US915>(settings);
    return std::make_unique<Lora::ChannelPlan_AU915>(settings);
}

// One row of expected values per region. maxPayload holds up to 16 datarates; rows that list fewer
// leave the rest zero, and the plan must report zero for those too.
struct RegionConstants {
    const char* region;
    int deviceMinTxPower, deviceMaxTxPower;
    int minDownlinkDatarate, maxDownlinkDatarate, maxRx1DatarateOffset;
    int beaconDatarate;
    uint32_t beaconFrequency;
    int beaconFrequencyCount, beaconPayloadLength;
    int defaultChannelCount;
    bool cfList, hopping;
    int joinAcceptLength, defaultRx2Datarate;
    uint8_t maxPayload[16];
    uint32_t joinRx2Frequency;  // RX2 of a join on a public network, uplink at 902.3 MHz
    int joinRx2Datarate;
    uint32_t pingSlotFrequency;
};

// Each row lists its fields in declaration order: minimum and maximum device power, downlink
// datarate range, RX1 offset limit, beacon datarate, beacon frequency, frequency count and payload
// length, default channels, CFList and hopping flags, join-accept length, default RX2 datarate,
// payload limits, join RX2 frequency and datarate, and ping-slot frequency.
const RegionConstants REGIONS[] = {
    {"EU868", 2, 20, 0, 7, 5, 3, 869525000, 1, 17, 3, true, false, 32, 0,
     {64, 64, 64, 128, 255, 255, 255, 255}, 869525000, 0, 869525000},
    {"KR920", 8, 20, 0, 5, 5, 3, 923100000, 1, 17, 3, true, false, 32, 0,
     {64, 64, 64, 128, 255, 255, 0, 0}, 921900000, 0, 923100000},
    {"IN865", 2, 30, 0, 7, 7, 4, 866550000, 1, 19, 3, true, false, 32, 2,
     {64, 64, 64, 128, 255, 255, 255, 255}, 866550000, 2, 866550000},
    {"AS923", 2, 20, 0, 7, 7, 3, 923400000, 1, 17, 2, true, false, 32, 2,
     {0, 0, 24, 66, 138, 255, 255, 255}, 923200000, 2, 923400000},
    {"RU864", 2, 16, 0, 7, 5, 3, 869100000, 1, 17, 2, true, false, 32, 0,
     {64, 64, 64, 128, 255, 255, 255, 255}, 869100000, 0, 868900000},
    {"ISM2400", 2, 10, 0, 7, 5, 0, 2424000000u, 1, 23, 3, true, false, 32, 0,
     {64, 128, 255, 255, 255, 255, 255, 255}, 2423000000u, 0, 2424000000u},
    {"US915", 10, 30, 8, 13, 3, 8, 923300000, 8, 23, 3, false, true, 16, 8,
     {24, 66, 138, 255, 255, 0, 0, 0, 66, 142, 255, 255, 255, 255, 0, 0}, 923300000, 8, 923300000},
    {"AU915", 2, 30, 8, 13, 5, 8, 923300000, 8, 19, 3, false, true, 16, 8,
     {64, 64, 64, 128, 255, 255, 255, 0, 66, 142, 255, 255, 255, 255, 0, 0}, 923300000, 8, 923300000},
};

TEST(ChannelPlan, EachRegionCarriesItsConstants) {
    for (const RegionConstants& r : REGIONS) {
        SCOPED_TRACE(r.region);
        const auto plan = makePlan(r.region, ChannelPlanSettings());
        EXPECT_EQ(r.deviceMinTxPower, plan->getDeviceMinTxPower());
        EXPECT_EQ(r.deviceMaxTxPower, plan->getDeviceMaxTxPower());
        EXPECT_EQ(r.minDownlinkDatarate, plan->getMinDownlinkDatarate());
        EXPECT_EQ(r.maxDownlinkDatarate, plan->getMaxDownlinkDatarate());
        EXPECT_EQ(r.maxRx1DatarateOffset, plan->getMaxRx1DatarateOffset());
        EXPECT_EQ(r.beaconDatarate, plan->getBeaconDatarate());
        // The qualified call skips the region's override, so the base ping-slot frequency equals
        // the beacon frequency. RU864's own override answers 868900000 instead.
        EXPECT_EQ(r.beaconFrequency, plan->ChannelPlan::getPingSlotFrequency());
        EXPECT_EQ(r.pingSlotFrequency, plan->getPingSlotFrequency());
        EXPECT_EQ(r.beaconFrequencyCount, plan->getBeaconFrequencyCount());
        EXPECT_EQ(r.beaconPayloadLength, plan->getBeaconPayloadLength());
        EXPECT_EQ(r.defaultChannelCount, plan->getDefaultChannelCount());
        EXPECT_EQ(r.cfList, plan->isCfListSupported());
        EXPECT_EQ(r.hopping, plan->hasFrequencyHopping());
        EXPECT_EQ(r.joinAcceptLength, plan->getJoinAcceptLength());
        EXPECT_EQ(r.defaultRx2Datarate, plan->getDefaultRx2Datarate());
        for (uint8_t dr = 0; dr < 16; ++dr) EXPECT_EQ(r.maxPayload[dr], plan->getMaxPayloadSize(dr)) << "DR" << int(dr);
        // A datarate past the 16-entry table gives 0.
        EXPECT_EQ(0, plan->getMaxPayloadSize(16));

        // RX2 of a join answered to a 902.3 MHz uplink. Its bandwidth and spreading factor must
        // match those of the plan's own spec for the join RX2 datarate.
        const Lora::RxWindowParameters rx2 =
            plan->getRxWindowParameters(nullptr, true, 902300000, 0, Lora::WINDOW_RX2);
        EXPECT_EQ(Lora::WINDOW_RX2, rx2.window);
        EXPECT_EQ(r.joinRx2Frequency, rx2.frequency);
        const Lora::DatarateSpec rx2Spec = plan->getDatarateParameters(static_cast<uint8_t>(r.joinRx2Datarate));
        EXPECT_EQ(rx2Spec.bandwidth, rx2.bandwidth);
        EXPECT_EQ(rx2Spec.spreadingFactor, rx2.spreadingFactor);
    }
}

TEST(ChannelPlan, DatarateForSnrIsClampedToTheConfiguredRange) {
    // Default settings allow datarates 0 to 5. The cases fit (snr + 200) / 30 clamped to that
    // range: -170 gives 30 / 30 = 1, and 10 gives 7, clamped to 5.
    ChannelPlanSettings settings;  // datarates 0..5
    const Lora::ChannelPlan_EU868 plan(settings);
    const struct {
        int32_t snr;
        int datarate;
    } cases[] = {{-250, 0}, {-200, 0}, {-170, 1}, {-110, 3}, {10, 5}, {300, 5}};
    for (const auto& c : cases) EXPECT_EQ(c.datarate, plan.getDatarateForSnr(c.snr)) << "SNR " << c.snr;

    settings.minDatarate = 2;
    settings.maxDatarate = 3;
    // A narrower range clamps both ends: a very poor SNR gives 2 and a very good one gives 3.
    const Lora::ChannelPlan_EU868 narrow(settings);
    EXPECT_EQ(2, narrow.getDatarateForSnr(-250));
    EXPECT_EQ(3, narrow.getDatarateForSnr(300));
}

TEST(ChannelPlan, CfListTakesOnlyOrdinaryLoraChannelsButEveryRecordUsesASlot) {
    ChannelPlanSettings settings;
    settings.maxDatarate = 7;
    settings.frequencyEU = 869300000;  // four extra LoRa channels, then the DR6 and FSK channels
    const Lora::ChannelPlan_EU868 plan(settings);
    // Three default channels, four extra ones, the DR6 channel and the FSK channel make nine
    // records.
    ASSERT_EQ(9u, PlanTest::decodeChannels(plan.loadChannelConfig()).size());

    uint8_t joinAccept[Lora::JOIN_ACCEPT_BUFFER_SIZE];
    // 0xAA marks the bytes that the call must leave alone.
    std::memset(joinAccept, 0xAA, sizeof(joinAccept));
    // The four LoRa channels and the DR6 slot take all five slots, so the FSK record has no slot
    // left.
    ASSERT_TRUE(plan.buildCfList(joinAccept));
    // 868.8, 869.0, 869.525, 869.8 MHz, then the DR6 channel's empty slot and
    // the zero type byte.
    EXPECT_EQ("809184509984d2ad8490b88400000000", NRV::Text::formatHex(joinAccept + Lora::CFLIST_OFFSET, 16));
    EXPECT_EQ("809184509984d2ad8490b88400000000", plan.getCfListHex());
    // Bytes before CFLIST_OFFSET stay untouched.
    EXPECT_EQ(0xAA, joinAccept[0]);
}

TEST(ChannelPlan, CfListOfTheDefaultChannelsIsAllZeroAndPlansWithoutOneWriteNothing) {
    const Lora::ChannelPlan_EU868 defaultsOnly{ChannelPlanSettings()};
    uint8_t joinAccept[Lora::JOIN_ACCEPT_BUFFER_SIZE];
    std::memset(joinAccept, 0xAA, sizeof(joinAccept));
    // With only the default channels there is nothing to list, so every CFList byte is zero, yet
    // the call still reports success.
    ASSERT_TRUE(defaultsOnly.buildCfList(joinAccept));
    for (std::size_t i = Lora::CFLIST_OFFSET; i < Lora::CFLIST_OFFSET + Lora::CFLIST_SIZE; ++i)
        EXPECT_EQ(0, joinAccept[i]) << "byte " << i;
    EXPECT_EQ(std::string(32, '0'), defaultsOnly.getCfListHex());

    const Lora::ChannelPlan_US915 noList{ChannelPlanSettings()};
    std::memset(joinAccept, 0xAA, sizeof(joinAccept));
    // US915 has no CFList: the call fails, writes nothing, and every text form is empty.
    EXPECT_FALSE(noList.buildCfList(joinAccept));
    for (uint8_t byte : joinAccept) EXPECT_EQ(0xAA, byte);
    EXPECT_EQ("", noList.getCfListHex());
    EXPECT_EQ("", noList.getChannelListText(true));
}

TEST(ChannelPlan, ChannelListTextsCutTheListAtTheirLimits) {
    ChannelPlanSettings settings;
    settings.frequencyEU = 867500000;
    settings.maxDatarate = 7;  // 8 LoRa channels, DR6 and FSK: 10 records
    const Lora::ChannelPlan_EU868 plan(settings);
    const std::string list = plan.loadChannelConfig();
    // Each record takes ten characters, so ten records make 100.
    ASSERT_EQ(100u, list.size());
    // Records past the eighth form the additional list.
    EXPECT_EQ(list.substr(80), plan.getAdditionalChannelList());
    EXPECT_EQ(20u, plan.getAdditionalChannelList().size());
    // The short text holds the first three records and the long one holds the first eight.
    EXPECT_EQ(list.substr(0, 30), plan.getChannelListText(false));
    EXPECT_EQ(list.substr(0, 80), plan.getChannelListText(true));
    EXPECT_EQ(list, plan.loadChannelConfig()) << "a second load changes nothing";

    const Lora::ChannelPlan_EU868 eight{ChannelPlanSettings()};
    // With no more than eight records, the additional list is empty.
    EXPECT_EQ("", eight.getAdditionalChannelList());
}

TEST(ChannelPlan, ChannelMaskTextsAreCheckedBeforeUse) {
    Lora::ChannelPlan_EU868 plan{ChannelPlanSettings()};
    // Mask 7 enables the three default channels.
    EXPECT_EQ(7u, plan.getChannelMask(0));
    EXPECT_TRUE(plan.setChannelMask(""));
    EXPECT_EQ(7u, plan.getChannelMask(0)) << "an empty text keeps the mask";
    // Masks are given as hexadecimal text with no prefix or separators.
    EXPECT_TRUE(plan.setChannelMask("00FF"));
    EXPECT_EQ(0xFFu, plan.getChannelMask(0));
    EXPECT_EQ(0xFFu, plan.getChannelMask(5)) << "the list plans have one mask for every block";
    EXPECT_TRUE(plan.setChannelMask("0003"));
    uint8_t linkAdr[3];
    // The mask goes out low byte first, and the third byte is 0x01 for this mask.
    plan.getLinkAdrChannelMask(linkAdr);
    EXPECT_EQ(0x03, linkAdr[0]);
    EXPECT_EQ(0x00, linkAdr[1]);
    EXPECT_EQ(0x01, linkAdr[2]);

    // Rejected texts are a 0x prefix, non-hex characters, a space and seventeen characters. Each
    // one leaves the last good mask, 3, in place.
    for (const char* bad : {"0x0F", "zz", "00 FF", "12345678901234567"}) {
        EXPECT_FALSE(plan.setChannelMask(bad)) << bad;
        EXPECT_EQ(3u, plan.getChannelMask(0)) << bad;
    }
}

TEST(ChannelPlan, DatarateSpecAsksTheCurrentPlan) {
    const Lora::DatarateSpec fsk{0, Lora::FSK_SPREADING_FACTOR};
    const Lora::DatarateSpec wide{500, 8};
    // With no current plan, the conversion falls back to 0.
    EXPECT_EQ(0, fsk.toDatarate(true)) << "no plan yet";

    Lora::ChannelPlan_EU868 eu{ChannelPlanSettings()};
    Lora::currentChannelPlan = &eu;
    EXPECT_EQ(7, fsk.toDatarate(true));
    Lora::ChannelPlan_US915 us{ChannelPlanSettings()};
    Lora::currentChannelPlan = &us;
    // The flag selects between the two numbers the US915 plan gives this spec, 4 and 12.
    EXPECT_EQ(4, wide.toDatarate(true));
    EXPECT_EQ(12, wide.toDatarate(false));
    // currentChannelPlan is global and points at locals here, so it must be cleared before they go
    // out of scope.
    Lora::currentChannelPlan = nullptr;
}

TEST(ChannelPlanSettings, ReadsTheConfigurationAndKeepsDefaultsForUnusableValues) {
    Json::Value root;
    Json::Value& lora = root["lora"];
    lora["minDatarate"] = 1;
    lora["maxDatarate"] = 40;  // out of range: default 5
    lora["dutyCycleEnabled"] = true;
    lora["rx2Frequency"] = 869525000;
    lora["rx2Datarate"] = "3";  // wrong type: default 0
    lora["frequencyEU"] = 867500000;
    lora["dwelltimeDown"] = 0;
    lora["country"] = "ISRAEL";
    lora["frequencySubBand2"] = 3;
    root["network"]["public"] = 2;

    // A value of the wrong type or out of range leaves that field's default, while valid values
    // are taken as given.
    const ChannelPlanSettings settings = ChannelPlanSettings::fromConfig(root);
    EXPECT_EQ(1, settings.minDatarate);
    EXPECT_EQ(5, settings.maxDatarate);
    EXPECT_EQ(std::optional<bool>(true), settings.dutyCycleEnabled);
    EXPECT_EQ(869525000u, settings.rx2Frequency);
    EXPECT_EQ(0, settings.rx2Datarate);
    EXPECT_EQ(867500000u, settings.frequencyEU);
    EXPECT_EQ(std::optional<int64_t>(0), settings.dwelltimeDown);
    EXPECT_EQ("ISRAEL", settings.country);
    EXPECT_EQ(std::optional<uint8_t>(3), settings.frequencySubBand2);
    EXPECT_FALSE(settings.publicNetwork) << "mode 2 is a private LoRaWAN network";
    // A root that is not an object leaves the optional settings unset.
    EXPECT_FALSE(ChannelPlanSettings::fromConfig(Json::Value("not an object")).dutyCycleEnabled.has_value());

    Json::Value ism(Json::objectValue);
    ism["frequencyISM2400_2"] = 2450000000u;
    // Only missing ISM2400 keys get defaults, and the given frequencyISM2400_2 is kept.
    ChannelPlanSettings::storeIsm2400Defaults(ism);
    EXPECT_EQ(2403000000u, ism["frequencyISM2400"].asUInt());
    EXPECT_EQ(2450000000u, ism["frequencyISM2400_2"].asUInt());
    EXPECT_EQ(2479000000u, ism["frequencyISM2400_2_3"].asUInt());
}

}  // namespace ChannelPlanCases
}  // namespace
