// US915 and AU915: sub-band masks, LinkADRReq blocks, RX1 mapping, hopping.
#include <gtest/gtest.h>

#include <cstring>

#include "Lora/SubBandChannelPlans.h"
#include "PlanTestSupport.h"
#include "nrv/Text.h"

namespace {
namespace SubBandPlansCases {

using Lora::ChannelPlanSettings;
using PlanTest::FakeDevice;

// Each US915 sub-band enables eight 125 kHz channels plus one 500 kHz channel; sub-band 5, for
// example, sets the low byte of mask word 1 (channels 32 to 39) and bit 4 of word 2 (0x10). The
// LinkADR block puts 0xFF in its first byte for odd sub-bands and its second for even ones, and
// carries (subBand − 1) / 2 in the upper nibble of the third byte: 3 gives 0x11, 8 gives 0x31.
TEST(SubBandPlan, SubBandsSelectTheirChannelsAndLinkAdrBlock) {
    const struct {
        const char* name;
        int subBand;
        bool second;
        uint8_t secondSubBand;
        uint32_t low, high, mask500;
        uint8_t linkAdr[3];
    } cases[] = {
        {"sub-band 1", 1, false, 0, 0x000000FF, 0, 0x01, {0xFF, 0x00, 0x01}},
        {"sub-band 2", 2, false, 0, 0x0000FF00, 0, 0x02, {0x00, 0xFF, 0x01}},
        {"sub-band 3", 3, false, 0, 0x00FF0000, 0, 0x04, {0xFF, 0x00, 0x11}},
        {"sub-band 5", 5, false, 0, 0, 0x000000FF, 0x10, {0xFF, 0x00, 0x21}},
        {"sub-band 8", 8, false, 0, 0, 0xFF000000, 0x80, {0x00, 0xFF, 0x31}},
        {"sub-band 2 and a second concentrator on 3", 2, true, 3, 0x00FFFF00, 0, 0x06, {0x00, 0xFF, 0x01}},
        {"second sub-band ignored without a second concentrator", 2, false, 3, 0x0000FF00, 0, 0x02, {0x00, 0xFF, 0x01}},
        {"sub-band 0 enables nothing", 0, false, 0, 0, 0, 0, {0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelPlanSettings settings;
        settings.hardware.secondConcentrator = c.second;
        // frequencySubBand2 is only set when the case gives one, so the other cases keep its
        // default.
        if (c.secondSubBand != 0) settings.frequencySubBand2 = c.secondSubBand;
        Lora::ChannelPlan_US915 plan(settings);
        plan.selectSubBand(static_cast<uint8_t>(c.subBand));
        EXPECT_EQ(c.subBand, plan.getFrequencySubBand());
        EXPECT_EQ(c.low, plan.getChannelMask(0));
        EXPECT_EQ(c.high, plan.getChannelMask(1));
        EXPECT_EQ(c.mask500, plan.getChannelMask(2));
        // Word 3 stays zero in every case, whatever the sub-band.
        EXPECT_EQ(0u, plan.getChannelMask(3));
        uint8_t linkAdr[3];
        plan.getLinkAdrChannelMask(linkAdr);
        EXPECT_EQ(NRV::Text::formatHex(c.linkAdr, 3), NRV::Text::formatHex(linkAdr, 3));
    }
}

// An empty text falls back to the configured sub-band 2; otherwise the text must be exactly 20 hex
// digits, read as word 2 from the first 4, word 1 from the next 8 and word 0 from the last 8.
TEST(SubBandPlan, MaskTextsSelectTheConfiguredSubBandOrGiveEveryChannel) {
    ChannelPlanSettings settings;
    settings.frequencySubBand = 2;
    Lora::ChannelPlan_US915 plan(settings);

    EXPECT_TRUE(plan.setChannelMask(""));
    EXPECT_EQ(0x0000FF00u, plan.getChannelMask(0));
    EXPECT_EQ(2, plan.getFrequencySubBand());

    EXPECT_TRUE(plan.setChannelMask("000100000000000000FF"));
    EXPECT_EQ(0xFFu, plan.getChannelMask(0));
    EXPECT_EQ(0u, plan.getChannelMask(1));
    EXPECT_EQ(0x01u, plan.getChannelMask(2));

    // Upper and lower case are both accepted, and only 0xC3 of the leading "ffc3" is kept in word
    // 2.
    EXPECT_TRUE(plan.setChannelMask("ffc3123456789abcdef0"));
    EXPECT_EQ(0x9abcdef0u, plan.getChannelMask(0));
    EXPECT_EQ(0x12345678u, plan.getChannelMask(1));
    EXPECT_EQ(0xC3u, plan.getChannelMask(2));

    // A non-hex digit, a 21st digit or a space is refused, and the masks set by the previous call
    // stay as they were.
    for (const char* bad : {"000100000000000000FG", "000100000000000000FF0", "0001 0000000000000FF"}) {
        EXPECT_FALSE(plan.setChannelMask(bad)) << bad;
        EXPECT_EQ(0x9abcdef0u, plan.getChannelMask(0)) << bad;
    }
}

// With sub-band 2 selected, the mask list fills the 16 bytes from offset 13; bytes 12 and 29 keep
// their 0xAA fill, showing the write stays inside that span.
TEST(SubBandPlan, JoinAcceptCarriesTheChannelMaskList) {
    Lora::ChannelPlan_US915 plan{ChannelPlanSettings()};
    plan.selectSubBand(2);
    uint8_t joinAccept[Lora::JOIN_ACCEPT_BUFFER_SIZE];
    std::memset(joinAccept, 0xAA, sizeof(joinAccept));
    ASSERT_TRUE(plan.getLinkAdrChannelMaskBlocks(joinAccept));
    EXPECT_EQ("00ff0000000000000200000000000001", NRV::Text::formatHex(joinAccept + 13, 16));
    EXPECT_EQ(0xAA, joinAccept[12]);
    EXPECT_EQ(0xAA, joinAccept[29]);
    EXPECT_EQ(16, plan.getJoinAcceptLength());
}

TEST(SubBandPlan, Rx1FrequencyFollowsTheUplinkChannel) {
    ChannelPlanSettings publicSettings;
    ChannelPlanSettings privateSettings;
    privateSettings.publicNetwork = false;
    const Lora::ChannelPlan_US915 usPublic(publicSettings);
    const Lora::ChannelPlan_US915 usPrivate(privateSettings);
    const Lora::ChannelPlan_AU915 auPublic(publicSettings);

    const struct {
        const char* name;
        const Lora::ChannelPlan& plan;
        uint32_t uplink, downlink;
    } cases[] = {
        {"US channel 1, public", usPublic, 902500000, 923900000},
        {"US channel 1, private: sub-band index 0", usPrivate, 902500000, 923300000},
        {"US channel 9, public", usPublic, 904100000, 923900000},
        {"US channel 9, private: sub-band index 1", usPrivate, 904100000, 923900000},
        {"US channel 63", usPublic, 914900000, 927500000},
        {"US 500 kHz channel 64", usPublic, 903000000, 923300000},
        {"US 500 kHz channel 65", usPrivate, 904600000, 923900000},
        {"a channel number", usPublic, 3, 925100000},
        {"AU channel 8", auPublic, 916800000, 923300000},
        {"AU 500 kHz channel 66", auPublic, 919100000, 924500000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.downlink, c.plan.getRx1Frequency(c.uplink)) << c.name;
}

// The expected RX1 datarates fit 10 + uplink DR − offset, kept within 8 to 13. DR4 with offset 0
// gives 14, lowered to 13 (500/7), and DR0 with offset 3 gives 7, raised to 8 (500/12).
TEST(SubBandPlan, ReceiveWindowsOfUs915) {
    ChannelPlanSettings settings;
    settings.rx1DatarateOffset = 0;
    settings.rx2Datarate = 10;
    settings.rx2Frequency = 923300000;
    settings.pingSlotDatarate = 9;
    settings.pingSlotFrequency = 925100000;
    const Lora::ChannelPlan_US915 plan(settings);
    settings.publicNetwork = false;
    const Lora::ChannelPlan_US915 privatePlan(settings);

    const struct {
        const char* name;
        bool join;
        int offset;
        uint8_t uplink;
        Lora::DatarateSpec rx1;
    } rx1Cases[] = {
        {"DR4 with offset 0: 14 lowered to 13", false, 0, 4, {500, 7}},
        {"DR0 with offset 0", false, 0, 0, {500, 10}},
        {"DR0 with offset 3: raised to 8", false, 3, 0, {500, 12}},
        {"DR3 with offset 2", false, 2, 3, {500, 9}},
        {"join at DR3", true, 3, 3, {500, 7}},
        {"join at DR4", true, 0, 4, {500, 7}},
    };
    // Uplink 902.3 MHz is channel 0, so every RX1 case expects 923.3 MHz; the join cases show the
    // device's rx1Offset is not applied, since a join at DR3 with offset 3 still gets DR13.
    for (const auto& c : rx1Cases) {
        FakeDevice device;
        device.rx1Offset = static_cast<uint8_t>(c.offset);
        const Lora::RxWindowParameters rx1 = plan.getRxWindowParameters(&device, c.join, 902300000, c.uplink, 1);
        EXPECT_EQ(c.rx1, (Lora::DatarateSpec{rx1.bandwidth, rx1.spreadingFactor})) << c.name;
        EXPECT_EQ(923300000u, rx1.frequency) << c.name;
    }

    // A join's RX2 uses SF12 even though the settings give DR10; a data frame's RX2 uses the
    // configured DR10, so SF10.
    const Lora::RxWindowParameters joinPublic = plan.getRxWindowParameters(nullptr, true, 904100000, 0, 2);
    EXPECT_EQ(923300000u, joinPublic.frequency);
    EXPECT_EQ(12u, joinPublic.spreadingFactor);
    EXPECT_EQ(923900000u, privatePlan.getRxWindowParameters(nullptr, true, 904100000, 0, 2).frequency)
        << "a private network answers a join's RX2 on the RX1 channel";
    EXPECT_EQ(923300000u, plan.getRxWindowParameters(nullptr, false, 904100000, 0, 2).frequency);
    EXPECT_EQ(10u, plan.getRxWindowParameters(nullptr, false, 904100000, 0, 2).spreadingFactor);
    EXPECT_EQ(923900000u, privatePlan.getRxWindowParameters(nullptr, false, 904100000, 0, 4).frequency);

    // The device's own RX2 datarate 8 takes over from the settings, giving SF12. Window 3 uses the
    // ping-slot frequency and DR9 (SF11), and window 0 yields frequency 0.
    FakeDevice device;
    device.rx2Frequency = 923300000;
    device.rx2Datarate = 8;
    EXPECT_EQ(12u, plan.getRxWindowParameters(&device, false, 904100000, 0, 2).spreadingFactor);
    EXPECT_EQ(925100000u, plan.getRxWindowParameters(nullptr, false, 904100000, 0, 3).frequency);
    EXPECT_EQ(11u, plan.getRxWindowParameters(nullptr, false, 904100000, 0, 3).spreadingFactor);
    EXPECT_EQ(0u, plan.getRxWindowParameters(&device, false, 904100000, 0, 0).frequency);
}

// maxTxPower 40 is above both regions' ceilings, so the power checks below see the plans' own
// limits rather than the setting.
TEST(SubBandPlan, DataratesPowersAndPayloadsPerRegion) {
    ChannelPlanSettings settings;
    settings.maxTxPower = 40;
    const Lora::ChannelPlan_US915 us(settings);
    const Lora::ChannelPlan_AU915 au(settings);

    const struct {
        int datarate;
        Lora::DatarateSpec us, au;
    } datarates[] = {
        {0, {125, 10}, {125, 12}}, {3, {125, 7}, {125, 9}},  {4, {500, 8}, {125, 8}},  {5, {500, 10}, {125, 7}},
        {6, {500, 10}, {500, 8}},  {8, {500, 12}, {500, 12}}, {13, {500, 7}, {500, 7}}, {14, {500, 10}, {500, 12}},
    };
    // The same index can mean different radio settings in each region: DR4 is 500/8 in US915 but
    // 125/8 in AU915.
    for (const auto& d : datarates) {
        EXPECT_EQ(d.us, us.getDatarateParameters(static_cast<uint8_t>(d.datarate))) << "US DR" << d.datarate;
        EXPECT_EQ(d.au, au.getDatarateParameters(static_cast<uint8_t>(d.datarate))) << "AU DR" << d.datarate;
    }

    const struct {
        uint32_t bandwidth, spreadingFactor;
        bool uplink;
        int us, au;
    } pairs[] = {
        {500, 8, true, 4, 6}, {500, 8, false, 12, 12}, {500, 12, true, 8, 8}, {125, 7, true, 3, 5},
        {125, 10, true, 0, 2}, {125, 11, true, 0, 1},  {250, 7, true, 0, 0},
    };
    // Uplink 500/8 is DR4 in US915 but DR6 in AU915, while downlink 500/8 is DR12 in both; a pair
    // with no matching datarate, such as 250/7, gives 0.
    for (const auto& p : pairs) {
        EXPECT_EQ(p.us, us.getDatarate(p.bandwidth, p.spreadingFactor, p.uplink))
            << p.bandwidth << "/" << p.spreadingFactor;
        EXPECT_EQ(p.au, au.getDatarate(p.bandwidth, p.spreadingFactor, p.uplink))
            << p.bandwidth << "/" << p.spreadingFactor;
    }

    // Each index step lowers power by 2 dB from 30 dBm at index 0, so 20 dBm is index 5; US915
    // bottoms out at 10 dBm, where both index and lower power stay 10.
    const struct {
        int power, index, lower;
    } powers[] = {{30, 0, 28}, {28, 1, 26}, {20, 5, 18}, {10, 10, 10}, {2, 10, 10}};
    for (const auto& p : powers) {
        EXPECT_EQ(p.index, us.getTxPowerIndex(static_cast<int8_t>(p.power))) << p.power;
        EXPECT_EQ(p.lower, us.getLowerTxPower(static_cast<int8_t>(p.power))) << p.power;
    }
    EXPECT_EQ(2, au.getLowerTxPower(3)) << "AU915 devices go down to 2 dBm";

    // Above the region's ceiling, the limit becomes 36 dBm for US915 and 30 for AU915; with a
    // negative setting, US915 clamps to 0 while AU915 passes −5 through.
    EXPECT_EQ(36, us.getMaxTxPower(923300000));
    EXPECT_EQ(30, au.getMaxTxPower(923300000));
    settings.maxTxPower = -5;
    EXPECT_EQ(0, Lora::ChannelPlan_US915(settings).getMaxTxPower(923300000));
    EXPECT_EQ(-5, Lora::ChannelPlan_AU915(settings).getMaxTxPower(923300000));

    EXPECT_EQ(4, us.getDatarateForSnr(0));   // 150 / 30 = 5, above the highest uplink DR4
    EXPECT_EQ(1, us.getDatarateForSnr(-100));
    EXPECT_EQ(6, au.getDatarateForSnr(0));
    EXPECT_EQ(0, us.getDutyCycleBand(915000000));
    // alignFrequency returns its input unchanged, even for a value well outside the band.
    EXPECT_EQ(9151000u, us.alignFrequency(9151000));
}

// With devAddr 3 and a 128 s period, the expected frequencies match channel (3 + gpsTime / 128) %
// 8 at 923.3 MHz plus 0.6 MHz steps: period 5 gives 0, period 6 gives 1, and period 10 gives 5,
// which is 926.3 MHz. Each result is also stored in device.pingFrequency.
TEST(SubBandPlan, PingSlotsHopPerBeaconPeriod) {
    ChannelPlanSettings settings;
    settings.pingSlotFreqHop = true;
    settings.beaconInterval = 128;
    const Lora::ChannelPlan_US915 plan(settings);

    FakeDevice device;
    device.devAddr = 3;
    const struct {
        uint32_t gpsTime, frequency;
    } cases[] = {{128 * 5 + 10, 923300000}, {128 * 6, 923900000}, {128 * 6 + 127, 923900000}, {128 * 10, 926300000}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.frequency, plan.getPingSlotHopFrequency(&device, c.gpsTime)) << c.gpsTime;
        EXPECT_EQ(c.frequency, device.pingFrequency) << c.gpsTime;
    }
    EXPECT_NE(0u, plan.getPingSlotHopFrequency(&device, 0)) << "0 means now";

    // A beacon interval of 0 gives the same answer as 128 at gpsTime 640.
    settings.beaconInterval = 0;
    EXPECT_EQ(923300000u, Lora::ChannelPlan_US915(settings).getPingSlotHopFrequency(&device, 128 * 5))
        << "no beacon interval configured: the LoRaWAN period of 128 s";

    // With hopping off, the result is 0 and the device's pingFrequency is left as it was.
    settings.pingSlotFreqHop = false;
    device.pingFrequency = 1;
    EXPECT_EQ(0u, Lora::ChannelPlan_US915(settings).getPingSlotHopFrequency(&device, 128 * 6));
    EXPECT_EQ(1u, device.pingFrequency);
}

}  // namespace SubBandPlansCases
}  // namespace
