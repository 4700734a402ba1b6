// The list-based regions: one table of cases per region.
#include <gtest/gtest.h>

#include "Lora/RegionalChannelPlans.h"
#include "PlanTestSupport.h"

namespace {
namespace RegionalPlansCases {

using Lora::ChannelPlanSettings;
using PlanTest::Channel;
using PlanTest::decodeChannels;
using PlanTest::FakeDevice;
using PlanTest::loraChannels;

// Expected channel lists, built from LoRa channels plus any extra ones.
std::vector<Channel> withExtras(std::vector<Channel> channels, const std::vector<std::pair<double, int>>& extras) {
    // Each extra takes the next index after the channels already listed. For example, three LoRa
    // channels plus one extra at 868.3 MHz give that extra index 3. The pair holds MHz and the
    // code that decodeChannels reports.
    for (const auto& extra : extras) channels.push_back({static_cast<int>(channels.size()), extra.first, extra.second});
    return channels;
}

// Sets the low n bits: 3 channels give 0x7, 8 give 0xFF. The 64-bit shift keeps n = 32 defined,
// and the cast then gives 0xFFFFFFFF.
uint32_t maskOf(std::size_t channels) { return static_cast<uint32_t>((1ull << channels) - 1); }

// One expected plan: its settings, the decoded channel list and the number of channels carried in
// the CFList.
struct ListCase {
    const char* name;
    ChannelPlanSettings settings;
    std::vector<Channel> channels;
    int cfListChannels;
};

// For each case, builds a plan and checks three things: the decoded channel list, a group-0 mask
// with exactly one contiguous bit per listed channel, and the CFList count.
template <typename Plan>
void checkLists(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Plan plan(c.settings);
        EXPECT_EQ(c.channels, decodeChannels(plan.loadChannelConfig()));
        EXPECT_EQ(maskOf(c.channels.size()), plan.getChannelMask(0));
        EXPECT_EQ(c.cfListChannels, plan.getCfListChannelCount());
    }
}

// Takes a capture-free lambda converted to a function pointer and applies it to default settings,
// so each table row names only the fields it changes.
ChannelPlanSettings settingsWith(void (*change)(ChannelPlanSettings&)) {
    ChannelPlanSettings settings;
    change(settings);
    return settings;
}

// withDevice false passes no device, so the offset field is then unused and the plan's own
// settings decide.
struct WindowCase {
    const char* name;
    bool withDevice;
    uint8_t offset;
    uint8_t uplinkDatarate;
    int datarate;  // expected RX1 datarate
};

// Asks for window 1 after a non-join uplink on 868.1 MHz, for any region. Compares bandwidth and
// spreading factor with those of the expected datarate, and expects the uplink frequency to carry
// over unchanged.
template <typename Plan>
void checkRx1Datarates(const Plan& plan, const std::vector<WindowCase>& cases) {
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.rx1Offset = c.offset;
        const Lora::RxWindowParameters rx1 =
            plan.getRxWindowParameters(c.withDevice ? &device : nullptr, false, 868100000, c.uplinkDatarate, 1);
        EXPECT_EQ(plan.getDatarateParameters(static_cast<uint8_t>(c.datarate)),
                  (Lora::DatarateSpec{rx1.bandwidth, rx1.spreadingFactor}));
        EXPECT_EQ(868100000u, rx1.frequency);
    }
}

// ---------------------------------------------------------------- EU868

TEST(EU868, ChannelListsFollowTheCardAndTheRadioCentres) {
    // The three defaults are always first. A centre of 867.5 MHz adds five channels 200 kHz apart,
    // 867.1 to 867.9. A second concentrator lengthens the list, but the CFList count stays at 5.
    checkLists<Lora::ChannelPlan_EU868>({
        {"no centre: default channels only", ChannelPlanSettings(), loraChannels({868.1, 868.3, 868.5}), 0},
        {"older card, 867.5 MHz", settingsWith([](ChannelPlanSettings& s) { s.frequencyEU = 867500000; }),
         loraChannels({868.1, 868.3, 868.5, 867.1, 867.3, 867.5, 867.7, 867.9}), 5},
        {"older card, centre in the high band moves to 868.9 MHz and snaps",
         settingsWith([](ChannelPlanSettings& s) { s.frequencyEU = 869300000; }),
         loraChannels({868.1, 868.3, 868.5, 868.8, 869.0, 869.525, 869.8}), 4},
        {"older card, second radio ignored without a second concentrator",
         settingsWith([](ChannelPlanSettings& s) {
             // A second centre without secondConcentrator changes nothing.
             s.frequencyEU = 867500000;
             s.frequencyEU2 = 865500000;
         }),
         loraChannels({868.1, 868.3, 868.5, 867.1, 867.3, 867.5, 867.7, 867.9}), 5},
        {"older card with a second concentrator",
         settingsWith([](ChannelPlanSettings& s) {
             s.frequencyEU = 867500000;
             s.frequencyEU2 = 865500000;
             s.hardware.secondConcentrator = true;
         }),
         loraChannels({868.1, 868.3, 868.5, 867.1, 867.3, 867.5, 867.7, 867.9, 865.1, 865.3, 865.5, 865.7, 865.9}), 5},
        {"PXBD-LORA-2.1 card, two centres up to 14 channels",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             s.frequencyEU = 868100000;
             s.frequencyEU2 = 866100000;
         }),
         loraChannels({868.1, 868.3, 868.5, 867.7, 867.9, 868.8, 869.0, 869.525, 865.7, 865.9, 866.1, 866.3, 866.5,
                       866.7}),
         5},
        {"radio A's candidates that missed its limit come in under radio B's",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             s.frequencyEU = 867600000;
             s.frequencyEU2 = 864500000;
         }),
         loraChannels({868.1, 868.3, 868.5, 867.2, 867.4, 867.6, 867.8, 868.2, 868.4, 868.6, 864.1, 864.3, 864.5,
                       864.7}),
         5},
        {"PXBD-LORA-2.1 card ignores a centre outside its window",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             // 866.0 MHz is outside the window this card accepts, so only the defaults remain.
             s.frequencyEU = 866000000;
         }),
         loraChannels({868.1, 868.3, 868.5}), 0},
        {"DR6 and FSK channels behind the LoRa channels",
         settingsWith([](ChannelPlanSettings& s) {
             // The two extras come after the three LoRa channels, at indices 3 and 4, and do not
             // count toward the CFList.
             s.maxDatarate = 7;
             s.frequencyOffsetDR7 = 200000;
         }),
         withExtras(loraChannels({868.1, 868.3, 868.5}), {{868.3, 0x66}, {868.7, 0x77}}), 0},
    });
}

TEST(EU868, TheWorkedExampleGivesThisListAndCfList) {
    ChannelPlanSettings settings;
    settings.frequencyEU = 867500000;
    const Lora::ChannelPlan_EU868 plan(settings);
    // The whole encoded strings are compared as they stand. Mask 0xFF matches the eight channels
    // that the 867.5 MHz centre gives in the table above.
    EXPECT_EQ("002876845001f87d845002c885845003184f845004e856845005b85e8450068866845007586e8450",
              plan.loadChannelConfig());
    EXPECT_EQ("184f84e85684b85e84886684586e8400", plan.getCfListHex());
    EXPECT_EQ(0xFFu, plan.getChannelMask(0));
}

TEST(EU868, PowersBandsAndRaster) {
    ChannelPlanSettings settings;
    // Each plan is built before the next change to settings. The three columns show plan, oldCard
    // and limited holding different values.
    settings.maxTxPower = 30;
    const Lora::ChannelPlan_EU868 plan(settings);
    settings.hardware.cardHwVersion = "PXBD-LORA-1.0";
    const Lora::ChannelPlan_EU868 oldCard(settings);
    settings.maxTxPower = 14;
    settings.hardware.cardHwVersion.clear();
    const Lora::ChannelPlan_EU868 limited(settings);

    const struct {
        uint32_t hz;
        int band, power, oldCardPower, limitedPower;
    } frequencies[] = {
        {867900000, 0, 16, 16, 14}, {868000000, 1, 16, 16, 14}, {868600000, 1, 16, 16, 14},
        {868650000, 0, 16, 16, 14}, {869400000, 2, 29, 20, 14}, {869650000, 2, 29, 20, 14},
        {869700000, 3, 16, 16, 14}, {870000000, 3, 16, 16, 14}, {870000001, 0, 16, 16, 14},
    };
    for (const auto& f : frequencies) {
        SCOPED_TRACE(f.hz);
        EXPECT_EQ(f.band, plan.getDutyCycleBand(f.hz));
        // Only band 2 allows more than 16: 29 normally and 20 on the older card. A maxTxPower of
        // 14 caps every band at 14.
        EXPECT_EQ(f.power, plan.getMaxTxPower(f.hz));
        EXPECT_EQ(f.oldCardPower, oldCard.getMaxTxPower(f.hz));
        EXPECT_EQ(f.limitedPower, limited.getMaxTxPower(f.hz));
    }

    const struct {
        int power, index, lower;
    } powers[] = {{20, 0, 14}, {17, 0, 14}, {14, 1, 11}, {11, 2, 8}, {5, 4, 2}, {2, 5, 2}};
    for (const auto& p : powers) {
        EXPECT_EQ(p.index, plan.getTxPowerIndex(static_cast<int8_t>(p.power))) << p.power << " dBm";
        EXPECT_EQ(p.lower, plan.getLowerTxPower(static_cast<int8_t>(p.power))) << p.power << " dBm";
    }

    const struct {
        uint32_t in, out;
    } raster[] = {{8679000, 8679000}, {8679001, 8681000}, {8682000, 8682000}, {8683999, 8683000},
                  {8686500, 8688000}, {8688000, 8690000}, {8691999, 8695250}, {8700000, 8698000},
                  {8930000, 8698000}, {8930001, 0},       {8630000, 8630000}};
    for (const auto& r : raster) EXPECT_EQ(r.out, plan.alignFrequency(r.in)) << r.in;
}

TEST(EU868, DataratesAndReceiveWindows) {
    ChannelPlanSettings settings;
    settings.rx2Datarate = 3;
    settings.rx2Frequency = 869525000;
    settings.pingSlotDatarate = 3;
    settings.pingSlotFrequency = 869525000;
    const Lora::ChannelPlan_EU868 plan(settings);

    const struct {
        int datarate;
        Lora::DatarateSpec spec;
    } datarates[] = {{0, {125, 12}}, {5, {125, 7}}, {6, {250, 7}}, {7, {0, 13}}, {9, {125, 12}}};
    for (const auto& d : datarates) {
        EXPECT_EQ(d.spec, plan.getDatarateParameters(static_cast<uint8_t>(d.datarate))) << "DR" << d.datarate;
        if (d.datarate <= 7) {
            EXPECT_EQ(d.datarate, plan.getDatarate(d.spec.bandwidth, d.spec.spreadingFactor, true));
        }
    }
    // A bandwidth and spreading factor pair that is not in the table maps to 0.
    EXPECT_EQ(0, plan.getDatarate(500, 8, true));

    // The offset counts down from the uplink datarate and stops at 0. For example, DR5 with offset
    // 2 gives DR3, and DR0 with offset 1 stays DR0.
    checkRx1Datarates(plan, {
        {"uplink below the offset", true, 1, 0, 0},
        {"ordinary offset", true, 2, 5, 3},
        {"configured offset without a device", false, 0, 4, 4},
        {"FSK uplink", true, 0, 7, 7},
    });

    FakeDevice device;
    device.downlinkFrequency = 867100000;
    EXPECT_EQ(867100000u, plan.getRxWindowParameters(&device, false, 868100000, 5, 1).frequency)
        << "a DlChannelReq frequency replaces the uplink frequency";
    const Lora::RxWindowParameters join = plan.getRxWindowParameters(&device, true, 868100000, 5, 1);
    // SF7 is the uplink's DR5.
    EXPECT_EQ(7u, join.spreadingFactor) << "a join answers on its own datarate";

    const Lora::RxWindowParameters deviceRx2 = plan.getRxWindowParameters(&device, false, 868100000, 5, 2);
    EXPECT_EQ(device.rx2Frequency, deviceRx2.frequency);
    // SF9 is DR3, the rx2Datarate in settings.
    EXPECT_EQ(9u, deviceRx2.spreadingFactor);
    // Window 4 without a device takes the configured RX2 frequency and datarate.
    const Lora::RxWindowParameters classC = plan.getRxWindowParameters(nullptr, false, 868100000, 5, 4);
    EXPECT_EQ(4, classC.window);
    EXPECT_EQ(869525000u, classC.frequency);
    EXPECT_EQ(9u, classC.spreadingFactor);
    const Lora::RxWindowParameters ping = plan.getRxWindowParameters(&device, false, 868100000, 5, 3);
    EXPECT_EQ(device.pingFrequency, ping.frequency);
    EXPECT_EQ(8u, ping.spreadingFactor);

    // An unknown window number gives frequency 0 with DR0's 125 kHz/SF12.
    const Lora::RxWindowParameters invalid = plan.getRxWindowParameters(&device, false, 868100000, 5, 7);
    EXPECT_EQ(0u, invalid.frequency);
    EXPECT_EQ(125u, invalid.bandwidth);
    EXPECT_EQ(12u, invalid.spreadingFactor);
}

TEST(EU868, DutyCycleIsAlwaysOn) {
    ChannelPlanSettings settings;
    settings.dutyCycleEnabled = false;
    // EU868 ignores dutyCycleEnabled, while KR920 follows it.
    EXPECT_TRUE(Lora::ChannelPlan_EU868(settings).isDutyCycleEnabled());
    EXPECT_FALSE(Lora::ChannelPlan_KR920(settings).isDutyCycleEnabled());
    settings.dutyCycleEnabled = true;
    EXPECT_TRUE(Lora::ChannelPlan_KR920(settings).isDutyCycleEnabled());
}

// ---------------------------------------------------------------- KR920

TEST(KR920, ChannelListsFollowTheCardAndTheRadioCentres) {
    // The centre is first rounded down to 100 kHz, so 921.35 MHz gives the same list as 921.3 MHz.
    // A centre of 922.0 MHz adds no channels.
    checkLists<Lora::ChannelPlan_KR920>({
        {"older card, 922.0 MHz is not usable", settingsWith([](ChannelPlanSettings& s) { s.frequencyKR = 922000000; }),
         loraChannels({922.1, 922.3, 922.5}), 0},
        {"older card, 921.3 MHz: seven channels",
         settingsWith([](ChannelPlanSettings& s) { s.frequencyKR = 921300000; }),
         loraChannels({922.1, 922.3, 922.5, 920.9, 921.1, 921.3, 921.5}), 4},
        {"the centre is rounded down to 100 kHz first",
         settingsWith([](ChannelPlanSettings& s) { s.frequencyKR = 921350000; }),
         loraChannels({922.1, 922.3, 922.5, 920.9, 921.1, 921.3, 921.5}), 4},
        {"older card, 922.9 MHz", settingsWith([](ChannelPlanSettings& s) { s.frequencyKR = 922900000; }),
         loraChannels({922.1, 922.3, 922.5, 922.7, 922.9, 923.1, 923.3}), 4},
        {"PXBD-LORA-2.1 card, second radio at 922.3 MHz",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             s.frequencyKR = 921900000;
             s.frequencyKR2 = 922300000;
         }),
         loraChannels({922.1, 922.3, 922.5, 921.5, 921.7, 921.9, 922.7, 922.9, 923.1, 923.3}), 5},
    });
}

TEST(KR920, PowersAndDatarates) {
    ChannelPlanSettings settings;
    settings.maxTxPower = 30;
    const Lora::ChannelPlan_KR920 plan(settings);
    const struct {
        int power, index, lower;
    } powers[] = {{21, 0, 19}, {20, 0, 18}, {14, 3, 12}, {10, 5, 8}, {8, 6, 8}, {2, 6, 8}};
    for (const auto& p : powers) {
        EXPECT_EQ(p.index, plan.getTxPowerIndex(static_cast<int8_t>(p.power))) << p.power << " dBm";
        EXPECT_EQ(p.lower, plan.getLowerTxPower(static_cast<int8_t>(p.power))) << p.power << " dBm";
    }
    // 23 even though settings allow 30.
    EXPECT_EQ(23, plan.getMaxTxPower(922100000));
    EXPECT_EQ(0, plan.getDutyCycleBand(922100000));
    // DR6 reads as DR0's parameters.
    EXPECT_EQ((Lora::DatarateSpec{125, 12}), plan.getDatarateParameters(6));
    EXPECT_EQ(0, plan.getDatarate(250, 7, true));
    // Uplink DR4 with offset 3 gives DR1.
    checkRx1Datarates(plan, {{"highest downlink datarate is 5", true, 0, 5, 5}, {"offset", true, 3, 4, 1}});
}

// ---------------------------------------------------------------- IN865

TEST(IN865, ChannelListsUseTheFixedChannelsAndTheCentre) {
    // Centres outside 866 to 867 MHz are ignored. With one inside, 865.2325 MHz and four channels
    // around the centre follow the three fixed ones.
    checkLists<Lora::ChannelPlan_IN865>({
        {"centre outside 866..867 MHz", settingsWith([](ChannelPlanSettings& s) { s.frequencyIN = 865000000; }),
         loraChannels({865.0625, 865.4025, 865.985}), 0},
        {"centre 866.5 MHz", settingsWith([](ChannelPlanSettings& s) { s.frequencyIN = 866500000; }),
         loraChannels({865.0625, 865.4025, 865.985, 865.2325, 866.3, 866.5, 866.7, 866.9}), 5},
        {"FSK channel with maxDatarate above 5",
         settingsWith([](ChannelPlanSettings& s) {
             s.frequencyIN = 866000000;
             s.maxDatarate = 7;
         }),
         withExtras(loraChannels({865.0625, 865.4025, 865.985, 865.2325, 865.8, 866.0, 866.2, 866.4}), {{865.5, 0x77}}),
         5},
    });
}

TEST(IN865, Datarate6IsNeverUsed) {
    ChannelPlanSettings settings;
    settings.maxDatarate = 7;
    const Lora::ChannelPlan_IN865 plan(settings);
    EXPECT_EQ(5, plan.getDatarateForSnr(-20));  // 6 before the region's rule
    EXPECT_EQ(7, plan.getDatarateForSnr(10));
    // Offsets 6 and 7 raise the datarate. Example: DR5 with offset 6 would give DR6, which becomes
    // DR5, and DR0 with offset 6 gives DR1.
    checkRx1Datarates(plan, {
        {"offset 7 raises by two", true, 7, 5, 7},
        {"offset 6 raises by one, and 6 becomes 5", true, 6, 5, 5},
        {"offset 6 from DR0", true, 6, 0, 1},
        {"ordinary offset", true, 1, 5, 4},
        {"uplink below the offset", true, 3, 0, 0},
    });
    EXPECT_EQ((Lora::DatarateSpec{125, 12}), plan.getDatarateParameters(6));
    EXPECT_EQ(7, plan.getDatarate(0, 13, true));
    // Index 0 at 31 dBm, 5 at 20 and 14 at 2.
    EXPECT_EQ(0, plan.getTxPowerIndex(31));
    EXPECT_EQ(5, plan.getTxPowerIndex(20));
    EXPECT_EQ(14, plan.getTxPowerIndex(2));
}

// ---------------------------------------------------------------- AS923

TEST(AS923, ChannelListsFollowTheCardTheDwellTimeAndTheOffset) {
    // An uplink dwell time or listen-before-talk drops the third default, 923.6 MHz. A -1.8 MHz
    // offset moves the defaults from 923.2 to 921.4 MHz, and the centre must be given already
    // moved.
    checkLists<Lora::ChannelPlan_AS923>({
        {"older card: 923.6 MHz is the first CFList channel",
         settingsWith([](ChannelPlanSettings& s) { s.frequencyAS = 922000000; }),
         loraChannels({923.2, 923.4, 923.6, 921.6, 921.8, 922.0, 922.2, 922.4}), 5},
        {"uplink dwell time: no third default channel",
         settingsWith([](ChannelPlanSettings& s) {
             s.frequencyAS = 922000000;
             s.dwelltimeUp = 1;
         }),
         loraChannels({923.2, 923.4, 921.6, 921.8, 922.0, 922.2, 922.4}), 5},
        {"listen before talk: no third default channel",
         settingsWith([](ChannelPlanSettings& s) { s.lbtEnabled = true; }), loraChannels({923.2, 923.4}), 0},
        {"frequency offset moves every channel",
         settingsWith([](ChannelPlanSettings& s) {
             s.as923Offset = -1800000;
             s.frequencyAS = 920200000;
         }),
         loraChannels({921.4, 921.6, 921.8, 919.8, 920.0, 920.2, 920.4, 920.6}), 5},
        {"PXBD-LORA-2.1 card, snapped onto the default channels",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             s.frequencyAS = 923000000;
         }),
         loraChannels({923.2, 923.4, 922.6, 922.8, 923.0, 923.6, 923.8, 924.0}), 5},
        {"DR6 and FSK channels",
         settingsWith([](ChannelPlanSettings& s) {
             s.lbtEnabled = true;
             s.maxDatarate = 7;
         }),
         withExtras(loraChannels({923.2, 923.4}), {{923.4, 0x66}, {923.9, 0x77}}), 0},
    });
}

TEST(AS923, DwellTimesShapePayloadsAndCfList) {
    ChannelPlanSettings settings;
    settings.frequencyAS = 922000000;
    const Lora::ChannelPlan_AS923 absent(settings);
    // With the dwell setting left as it is, DR0 and DR1 allow 0 bytes and DR2 allows 24.
    EXPECT_EQ(0, absent.getMaxPayloadSize(0));
    EXPECT_EQ(0, absent.getMaxPayloadSize(1));
    EXPECT_EQ(24, absent.getMaxPayloadSize(2));

    settings.dwelltimeDown = 0;
    const Lora::ChannelPlan_AS923 unlimited(settings);
    EXPECT_EQ(64, unlimited.getMaxPayloadSize(0));
    EXPECT_EQ(128, unlimited.getMaxPayloadSize(2));
    EXPECT_EQ("20ee8c00a08cd0a78ca0af8c70b78c00", unlimited.getCfListHex());

    settings.dwelltimeDown = 1;
    const Lora::ChannelPlan_AS923 limited(settings);
    // A downlink dwell time of 1 leaves the CFList empty.
    EXPECT_EQ("", limited.getCfListHex()) << "no CFList with a downlink dwell time";

    settings.dwelltimeUp = 1;
    // An uplink dwell time raises the lowest datarate to 2.
    EXPECT_EQ(2, Lora::ChannelPlan_AS923(settings).getMinDatarate());
    settings.lbtEnabled = true;
    settings.maxEIRP = 16;
    // With listen-before-talk and maxEIRP 16, downlinks stop at DR5 and device power spans 2 to
    // 16.
    const Lora::ChannelPlan_AS923 lbt(settings);
    EXPECT_EQ(5, lbt.getMaxDownlinkDatarate());
    EXPECT_EQ(2, lbt.getDeviceMinTxPower());
    EXPECT_EQ(16, lbt.getDeviceMaxTxPower());
}

TEST(AS923, IsraelLimitsPowerAndDutyCycle) {
    ChannelPlanSettings settings;
    settings.maxTxPower = 30;
    const Lora::ChannelPlan_AS923 elsewhere(settings);
    // The country name switches on duty cycling and the frequency rules of the table below.
    settings.country = "ISRAEL";
    const Lora::ChannelPlan_AS923 israel(settings);
    EXPECT_TRUE(israel.isDutyCycleEnabled());
    EXPECT_FALSE(elsewhere.isDutyCycleEnabled());

    const struct {
        uint32_t hz;
        int israelPower, israelBand;
    } cases[] = {{918700000, 29, 1}, {918701000, 29, 1}, {918698999, 16, 0}, {919100000, 29, 1}, {923200000, 16, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.israelPower, israel.getMaxTxPower(c.hz)) << c.hz;
        EXPECT_EQ(c.israelBand, israel.getDutyCycleBand(c.hz)) << c.hz;
        EXPECT_EQ(30, elsewhere.getMaxTxPower(c.hz));
        EXPECT_EQ(0, elsewhere.getDutyCycleBand(c.hz));
    }
}

TEST(AS923, Rx1DatarateDependsOnTheDeviceProfileAndTheDwellTime) {
    ChannelPlanSettings settings;
    // The offset is 7 in both settings and device. From uplink DR5, only a device without a
    // profile or one with the newer revision is raised to DR7. The older revision, an empty
    // revision or no device stays at DR5.
    settings.rx1DatarateOffset = 7;
    const Lora::ChannelPlan_AS923 plan(settings);

    FakeDevice noProfile;
    noProfile.rx1Offset = 7;
    FakeDevice newProfile = noProfile;
    newProfile.hasProfile = true;
    newProfile.regParamsRevision = "RP002-1.0.3";
    FakeDevice oldProfile = newProfile;
    oldProfile.regParamsRevision = "1.0.2rB";
    FakeDevice emptyRevision = newProfile;
    emptyRevision.regParamsRevision = "";

    const struct {
        const char* name;
        FakeDevice* device;
        int datarate;
    } cases[] = {
        {"device without a profile", &noProfile, 7},
        {"newer regional parameters", &newProfile, 7},
        {"older regional parameters", &oldProfile, 5},
        {"empty revision", &emptyRevision, 5},
        {"no device", nullptr, 5},
    };
    for (const auto& c : cases) {
        const Lora::RxWindowParameters rx1 = plan.getRxWindowParameters(c.device, false, 923200000, 5, 1);
        EXPECT_EQ(plan.getDatarateParameters(static_cast<uint8_t>(c.datarate)),
                  (Lora::DatarateSpec{rx1.bandwidth, rx1.spreadingFactor}))
            << c.name;
    }

    settings.dwelltimeUp = 1;
    const Lora::ChannelPlan_AS923 dwell(settings);
    FakeDevice device;
    device.rx1Offset = 0;
    EXPECT_EQ(11u, dwell.getRxWindowParameters(&device, false, 923200000, 1, 1).spreadingFactor)
        << "below the dwell-time minimum the floor drops to DR0";
    // The request is counted once for uplink DR1, below the dwell minimum of 2. DR3 adds none.
    EXPECT_EQ(1, device.txParamSetupRequests);
    dwell.getRxWindowParameters(&device, false, 923200000, 3, 1);
    EXPECT_EQ(1, device.txParamSetupRequests);
    // DR9 here reads as 125 kHz/SF10.
    EXPECT_EQ((Lora::DatarateSpec{125, 10}), dwell.getDatarateParameters(9));
}

TEST(AS923, RasterAndJoinRx2FollowTheOffset) {
    ChannelPlanSettings settings;
    settings.as923Offset = -6600000;
    const Lora::ChannelPlan_AS923 plan(settings);
    const struct {
        uint32_t in, out;
    } raster[] = {{9164999, 9164999}, {9165000, 9166000}, {9167000, 9166000}, {9167001, 9168000},
                  {9169000, 9168000}, {9169001, 9169001}};
    for (const auto& r : raster) EXPECT_EQ(r.out, plan.alignFrequency(r.in)) << r.in;
    // 916.6 MHz is 923.2 MHz moved by the -6.6 MHz offset, and the ping frequency is 923.4 MHz
    // moved the same way.
    EXPECT_EQ(916600000u, plan.getRxWindowParameters(nullptr, true, 916600000, 0, 2).frequency);
    EXPECT_EQ(916800000u, plan.getPingSlotFrequency());
}

// ---------------------------------------------------------------- RU864

TEST(RU864, ChannelListsFollowTheCardAndTheRadioCentres) {
    // Defaults are 868.9 and 869.1 MHz. A centre of 869.1 MHz adds only the three channels that
    // are not already defaults, so the CFList holds 3.
    checkLists<Lora::ChannelPlan_RU864>({
        {"older card, 866.9 MHz", settingsWith([](ChannelPlanSettings& s) { s.frequencyRU = 866900000; }),
         loraChannels({868.9, 869.1, 866.5, 866.7, 866.9, 867.1, 867.3}), 5},
        {"older card, centre on the default channels",
         settingsWith([](ChannelPlanSettings& s) { s.frequencyRU = 869100000; }),
         loraChannels({868.9, 869.1, 868.7, 869.3, 869.5}), 3},
        {"PXBD-LORA-2.1 card, five channels around 864.5 MHz",
         settingsWith([](ChannelPlanSettings& s) {
             s.hardware.cardIsLora21 = true;
             s.frequencyRU = 868500000;
             s.frequencyRU2 = 864500000;
         }),
         loraChannels({868.9, 869.1, 868.1, 868.3, 868.5, 868.7, 869.3, 869.5, 864.1, 864.3, 864.5, 864.7, 864.9}),
         5},
        {"fixed DR6 and FSK channels", settingsWith([](ChannelPlanSettings& s) { s.maxDatarate = 7; }),
         withExtras(loraChannels({868.9, 869.1}), {{868.9, 0x66}, {869.1, 0x77}}), 0},
    });
}

TEST(RU864, PingSlotsAndBandsDifferFromBeacons) {
    ChannelPlanSettings settings;
    settings.maxTxPower = 30;
    const Lora::ChannelPlan_RU864 plan(settings);
    EXPECT_EQ(868900000u, plan.getPingSlotFrequency());
    // Naming the base class bypasses virtual dispatch, so this reads the base answer, 869.1 MHz,
    // while the RU864 override gives 868.9 MHz.
    EXPECT_EQ(869100000u, plan.ChannelPlan::getPingSlotFrequency());
    const struct {
        uint32_t hz;
        int band;
    } bands[] = {{863900000, 1}, {864000000, 0}, {865000000, 0}, {865000001, 1}, {869100000, 1}};
    for (const auto& b : bands) EXPECT_EQ(b.band, plan.getDutyCycleBand(b.hz)) << b.hz;
    EXPECT_EQ(16, plan.getMaxTxPower(868900000));
    EXPECT_EQ(7, plan.getTxPowerIndex(0));
    EXPECT_EQ(8689000u, plan.alignFrequency(8690999));
    EXPECT_EQ(8691000u, plan.alignFrequency(8691001));
    EXPECT_EQ(8693000u, plan.alignFrequency(8693000));
}

// ---------------------------------------------------------------- ISM2400

TEST(ISM2400, ChannelsCountIn200HzUnits) {
    ChannelPlanSettings settings;
    const Lora::ChannelPlan_ISM2400 plan(settings);
    // The second argument to decodeChannels makes it count channels in 200 Hz units.
    EXPECT_EQ(loraChannels({2403, 2425, 2479}), decodeChannels(plan.loadChannelConfig(), 200));

    settings.hardware.secondConcentrator = true;
    settings.frequencyISM2400Second[0] = 2410000000u;
    // A zero entry adds no channel, so the second concentrator contributes only 2410 MHz. That
    // makes four channels with mask 0xF and one CFList channel.
    settings.frequencyISM2400Second[1] = 0;
    const Lora::ChannelPlan_ISM2400 second(settings);
    EXPECT_EQ(loraChannels({2403, 2425, 2479, 2410}), decodeChannels(second.loadChannelConfig(), 200));
    EXPECT_EQ(0xFu, second.getChannelMask(0));
    EXPECT_EQ(1, second.getCfListChannelCount());

    EXPECT_EQ((Lora::DatarateSpec{812, 5}), plan.getDatarateParameters(7));
    // Bandwidth 812 with SF7 maps back to datarate 5.
    EXPECT_EQ(5, plan.getDatarate(812, 7, true));
    EXPECT_EQ(4, plan.getTxPowerIndex(2));
    EXPECT_EQ(14, plan.getLowerTxPower(20));
}

}  // namespace RegionalPlansCases
}  // namespace
