// MAC settings of a device from the configuration, the channel plan and the
// profiles; channel texts and tables; class and time-out queries.
#include <gtest/gtest.h>

#include <functional>

#include "DeviceTestSupport.h"
#include "Lora/RegionalChannelPlans.h"
#include "Lora/SubBandChannelPlans.h"

namespace {
namespace DeviceSettingsCases {

using DeviceTest::DeviceFixture;
using Lora::ChannelPlanSettings;

class DeviceSettings : public DeviceFixture {
protected:
    void useEu868() { usePlan(std::make_unique<Lora::ChannelPlan_EU868>(ChannelPlanSettings{})); }
};

// The session's limits and beacon settings follow the channel plan. With no plan the device falls
// back to EIRP 36, datarate 0 and no frequencies. EU868 gives EIRP 20, DR3 and 869.525 MHz for
// both the ping slot and the beacon. US915 gives 0 Hz because it hops, unless the matching switch
// fixes that one frequency at 923.3 MHz.
TEST_F(DeviceSettings, SessionDefaultsFollowPlanAndHoppingSwitches) {
    // One row per plan: the factory builds a new plan for each pass, or returns nullptr for the
    // case without a plan; the remaining fields are the expected session values.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<Lora::ChannelPlan>()> plan;
        bool pingSlotFreqHop;
        bool beaconFreqHop;
        uint8_t maxEirp;
        uint8_t pingSlotDatarate;
        uint32_t pingSlotHz;
        uint32_t beaconHz;
    };
    const std::vector<Case> cases = {
        {"no plan", [] { return nullptr; }, false, false, 36, 0, 0, 0},
        {"EU868 does not hop", [] { return std::make_unique<Lora::ChannelPlan_EU868>(ChannelPlanSettings{}); }, false,
         false, 20, 3, 869525000, 869525000},
        {"US915 hops", [] { return std::make_unique<Lora::ChannelPlan_US915>(ChannelPlanSettings{}); }, false, false,
         30, 8, 0, 0},
        {"US915 with fixed ping slot", [] { return std::make_unique<Lora::ChannelPlan_US915>(ChannelPlanSettings{}); },
         true, false, 30, 8, 923300000, 0},
        {"US915 with fixed beacon", [] { return std::make_unique<Lora::ChannelPlan_US915>(ChannelPlanSettings{}); },
         false, true, 30, 8, 0, 923300000},
    };
    // Both hopping switches are set on every pass, so a switch set by an earlier case never
    // carries into the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        usePlan(c.plan());
        setLora("pingSlotFreqHop", c.pingSlotFreqHop);
        setLora("beaconFreqHop", c.beaconFreqHop);
        const auto device = makeDevice();
        const DeviceSession& s = device->session();
        EXPECT_EQ(c.maxEirp, s.max_eirp);
        EXPECT_EQ(c.pingSlotDatarate, s.ping_slot_datarate);
        // In every case the beacon datarate is expected to equal the ping slot datarate: 0, 3 or
        // 8.
        EXPECT_EQ(c.pingSlotDatarate, s.beacon_datarate);
        // Frequencies are compared within 100 Hz because the session keeps them in MHz while these
        // getters return hertz.
        EXPECT_NEAR(c.pingSlotHz, device->getPingSlotFrequencyHz(), 100.0);
        EXPECT_NEAR(c.beaconHz, device->getBeaconFrequencyHz(), 100.0);
        // Duty cycle 0, downlink dwell time 1 and an empty channel mask hold whatever the plan.
        EXPECT_EQ(0, s.max_duty_cycle);
        EXPECT_EQ(1, s.downlink_dwell_time);
        EXPECT_EQ("", s.channel_mask);
    }
}

// A linked network profile overrides the configuration only for the values it sets. A null column,
// or a device whose profile name matches no stored profile, falls back to the configuration; for
// example, rx1 delay is 2 from the configuration in both cases.
TEST_F(DeviceSettings, TargetsComeFromTheNetworkProfileWhereItSetsThem) {
    setConfig(R"({"lora": {"rx1Delay": 2, "rx2Datarate": 3, "rx2Frequency": 869525000, "adrNBTrans": 2,
                           "maxEIRP": 16, "ADRAckLimit": 48, "pingSlotFrequency": 869100000}})");
    NetworkProfileRow row = networkProfileRow("np");
    row.rx1_delay.setNull();  // unset: the configuration's value
    row.rx2_datarate_index.setValue(5);
    row.rx2_frequency.setValue(869.1f);
    row.adr_ack_limit.setValue(20);
    row.max_duty_cycle.setValue(7);
    addProfile(row);

    // "missing" names no added profile, so the unlinked device reads every target from the
    // configuration or from built-in defaults.
    const auto linked = makeDevice("np");
    const auto unlinked = makeDevice("missing");
    // Each case reads one target through a getter. Frequencies are rounded to 100 Hz units so the
    // float MHz columns compare exactly: 869.1 MHz gives (869100000 + 50) / 100 = 8691000.
    const struct {
        const char* name;
        std::function<uint32_t(const Device&)> target;
        uint32_t linked;
        uint32_t unlinked;
    } cases[] = {
        {"rx1 delay", [](const Device& d) { return d.getProfileRx1Delay(); }, 2, 2},
        {"rx2 datarate", [](const Device& d) { return d.getProfileRx2Datarate(); }, 5, 3},
        {"rx2 frequency", [](const Device& d) { return (d.getProfileRx2FrequencyHz() + 50) / 100; }, 8691000, 8695250},
        {"redundancy", [](const Device& d) { return d.getProfileRedundancy(); }, 2, 2},
        {"max duty cycle", [](const Device& d) { return d.getProfileMaxDutyCycle(); }, 7, 0},
        {"max EIRP", [](const Device& d) { return d.getProfileMaxEirp(); }, 16, 16},
        {"ADR ack limit", [](const Device& d) { return d.getProfileAdrAckLimit(); }, 20, 48},
        {"ADR ack delay", [](const Device& d) { return d.getProfileAdrAckDelay(); }, 32, 32},
        {"ping slot frequency", [](const Device& d) { return (d.getProfilePingSlotFrequencyHz() + 50) / 100; }, 8691000,
         8691000},
    };
    // Max duty cycle is 7 only when linked and 0 otherwise, and ADR ack limit is 20 against the
    // configured 48. Redundancy 2 comes from adrNBTrans and EIRP 16 from maxEIRP. ADR ack delay is
    // 32 for both, since neither the row nor the configuration sets it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.linked, c.target(*linked));
        EXPECT_EQ(c.unlinked, c.target(*unlinked));
    }
}

// Each "changed" query compares a session frequency with its 869.525 MHz target within a
// tolerance. Rx2 ignores 5 kHz but not 25 kHz, the ping slot ignores 500 Hz but not 2 kHz, and the
// beacon ignores 500 Hz but not 3 kHz.
TEST_F(DeviceSettings, FrequencyChangesHaveTolerances) {
    useEu868();
    NetworkProfileRow row = networkProfileRow("np");
    addProfile(row);
    const auto device = makeDevice("np");
    const struct {
        const char* name;
        std::function<void(Device&)> change;
        std::function<bool(const Device&)> test;
        bool changed;
    } cases[] = {
        {"rx2 0.005 MHz off", [](Device& d) { d.session().rx2_frequency = 869.53f; },
         [](const Device& d) { return d.isRx2FrequencyChanged(); }, false},
        {"rx2 0.025 MHz off", [](Device& d) { d.session().rx2_frequency = 869.55f; },
         [](const Device& d) { return d.isRx2FrequencyChanged(); }, true},
        {"ping slot 0.0005 MHz off", [](Device& d) { d.session().ping_slot_frequency = 869.5255f; },
         [](const Device& d) { return d.isPingSlotFrequencyChanged(); }, false},
        {"ping slot 0.002 MHz off", [](Device& d) { d.session().ping_slot_frequency = 869.527f; },
         [](const Device& d) { return d.isPingSlotFrequencyChanged(); }, true},
        {"beacon 500 Hz off", [](Device& d) { d.setBeaconFrequency(869525500); },
         [](const Device& d) { return d.isBeaconFrequencyChanged(); }, false},
        {"beacon 3 kHz off", [](Device& d) { d.setBeaconFrequency(869528000); },
         [](const Device& d) { return d.isBeaconFrequencyChanged(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the session MAC settings before each change makes every case start from the
        // targets, so only the one change is measured.
        device->resetSessionMacSettings();
        c.change(*device);
        EXPECT_EQ(c.changed, c.test(*device));
    }
}

// checkProfileChanges compares rx1 delay and ADR ack delay with the network profile, but not the
// rx2 datarate or the ping slot periodicity. Dwell times count under AS923-2, but not under EU868
// or AU915 for devices made as they are here.
TEST_F(DeviceSettings, ProfileComparisonCoversItsSettingsAndDwellTimesOnlyWhereTheyApply) {
    useEu868();
    NetworkProfileRow row = networkProfileRow("np");
    addProfile(row);
    const struct {
        const char* name;
        const char* channelPlan;
        std::function<void(Device&)> change;
        bool changed;
    } cases[] = {
        {"matching", "EU868", [](Device&) {}, false},
        {"rx1 delay", "EU868", [](Device& d) { d.setRx1Delay(5); }, true},
        {"ADR ack delay", "EU868", [](Device& d) { d.session().adr_ack_delay = 8; }, true},
        {"rx2 datarate is not compared", "EU868", [](Device& d) { d.setRx2DatarateIndex(4); }, false},
        {"ping slot periodicity is not compared", "EU868", [](Device& d) { d.setPingSlotPeriodicity(3); }, false},
        // Reset leaves dwell times at 1; the target here is 0.
        {"dwell time outside AS923", "EU868", [](Device& d) { d.setUplinkDwellTime(1); }, false},
        {"dwell time in AS923", "AS923-2", [](Device& d) { d.setUplinkDwellTime(1); }, true},
        {"dwell time in AU915 before 1.0.3", "AU915", [](Device& d) { d.setUplinkDwellTime(1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan and the dwell-time targets (up 0, down 1) are set before makeDevice, so each
        // device is built under its own case's plan.
        setLora("channelPlan", c.channelPlan);
        setLora("dwelltimeUp", 0);
        setLora("dwelltimeDown", 1);
        const auto device = makeDevice("np");
        c.change(*device);
        // isSettingsChanged matches checkProfileChanges in every case, so a detected difference
        // also shows up as changed settings.
        EXPECT_EQ(c.changed, device->checkProfileChanges());
        EXPECT_EQ(c.changed, device->isSettingsChanged());
    }

    // Without a network profile nothing is compared; a mark stays.
    const auto unlinked = makeDevice();
    // This change would count if a profile were linked. With none, the check returns false until
    // markSettingsChanged is called, and returns true after that.
    unlinked->setRx1Delay(9);
    EXPECT_FALSE(unlinked->checkProfileChanges());
    unlinked->markSettingsChanged();
    EXPECT_TRUE(unlinked->checkProfileChanges());
}

// Applying a device profile that does not join copies its receive windows, preset channels, EIRP
// and ping slot periodicity into the session. Redundancy comes from the network profile (3) and
// replaces the 9 set just before.
TEST_F(DeviceSettings, DeviceProfileShapesTheSessionWhenApplied) {
    useEu868();
    NetworkProfileRow network = networkProfileRow("np");
    network.redundancy.setValue(3);
    addProfile(network);
    DeviceProfileRow profile = deviceProfileRow("abp");
    profile.supports_join = false;
    profile.rx1_delay.setValue(3);
    profile.rx2_datarate_index.setValue(2);
    profile.rx2_frequency.setValue(869.1f);
    profile.factory_preset_freqs = "868.1,868.3";
    profile.max_eirp.setValue(14);
    profile.supports_class_b = true;
    profile.ping_slot_periodicity.setValue(4);
    addProfile(profile);

    // Linked to both profiles; the redundancy set on the next line must be overwritten by the
    // apply call.
    const auto device = makeDevice("np", "abp");
    device->setRedundancy(9);
    EXPECT_EQ(3, device->applyProfileSettings(0));
    const DeviceSession& s = device->session();
    EXPECT_EQ(3, s.rx1_delay);
    EXPECT_EQ(2, s.rx2_datarate_index);
    EXPECT_FLOAT_EQ(869.1f, s.rx2_frequency);
    // The presets replace the plan's channel text, and table entry 1 holds the second preset,
    // 868.3 MHz.
    EXPECT_EQ("002876845001f87d8450", s.uplink_channels);
    EXPECT_EQ(868300000u, device->uplinkChannelTable()[1].frequency);
    EXPECT_EQ(14, s.max_eirp);
    EXPECT_EQ(4, s.ping_slot_periodicity);
    EXPECT_EQ(3, s.redundancy);
    // A profile that was found and applied leaves nothing pending.
    EXPECT_FALSE(device->isProfilePending());
}

// For a joining device the profile's rx1 delay of 3 is not applied, so it stays 1. A preset list
// with one entry that is not a number is refused whole, so the uplink channels stay the plan's
// default text even though 868.1 parsed.
TEST_F(DeviceSettings, JoiningDeviceKeepsConfiguredWindowsAndBadPresetsAreRefused) {
    useEu868();
    DeviceProfileRow profile = deviceProfileRow("otaa");
    profile.rx1_delay.setValue(3);
    profile.factory_preset_freqs = "868.1,eight";
    addProfile(profile);
    // The empty network profile name links none; only the device profile is given.
    const auto device = makeDevice("", "otaa");
    device->applyProfileSettings(0);
    EXPECT_EQ(1, device->session().rx1_delay);
    EXPECT_EQ(Lora::currentChannelPlan->getChannelListText(false), device->session().uplink_channels);
}

// A device profile that is named but not yet stored leaves the device pending. Once the profile
// exists, reapplyPendingProfile applies it to the device with the default counter. The device
// whose up counter is 12 is not updated: it keeps EU868's EIRP 20 and stays pending.
TEST_F(DeviceSettings, PendingProfileIsAppliedOnceItArrivesBeforeTheFirstUplink) {
    useEu868();
    const auto fresh = makeDevice("", "later");
    const auto counted = makeDevice("", "later", 12);
    fresh->applyProfileSettings(0);
    counted->applyProfileSettings(0);
    EXPECT_TRUE(fresh->isProfilePending());

    // Retrying before the profile is added changes nothing, and the device stays pending.
    fresh->reapplyPendingProfile();
    EXPECT_TRUE(fresh->isProfilePending());

    DeviceProfileRow profile = deviceProfileRow("later");
    profile.max_eirp.setValue(10);
    addProfile(profile);
    fresh->reapplyPendingProfile();
    counted->reapplyPendingProfile();
    EXPECT_FALSE(fresh->isProfilePending());
    EXPECT_EQ(10, fresh->session().max_eirp);
    EXPECT_TRUE(counted->isProfilePending());
    EXPECT_EQ(20, counted->session().max_eirp);
}

// Uplink channel texts hold 10 hex characters per channel and downlink texts hold 8. Each entry
// goes to the table slot its index names. A text with a wrong length, a non-hex character or a
// trailing space is refused, and the previous text is kept.
TEST_F(DeviceSettings, ChannelTextsFillTheTablesOrAreRefusedWhole) {
    const auto device = makeDevice();
    EXPECT_TRUE(device->setUplinkChannels("0328768450"));
    EXPECT_EQ(3, device->uplinkChannelTable()[3].index);
    EXPECT_EQ(868100000u, device->uplinkChannelTable()[3].frequency);
    EXPECT_EQ(0x50, device->uplinkChannelTable()[3].datarateRange);

    // Channel 16 has no table entry; the text keeps it.
    EXPECT_TRUE(device->setUplinkChannels("0428768450" "1028768450"));
    // The whole text is stored, including the entry that has no table slot.
    EXPECT_EQ("04287684501028768450", device->getUplinkChannels());

    // The three refused texts: 9 characters, a non-hex pair, and a trailing space.
    for (const char* bad : {"032876845", "03287684zz", "0328768450 "}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(device->setUplinkChannels(bad));
        EXPECT_EQ("04287684501028768450", device->getUplinkChannels());
    }

    // Downlink entry index 3 sets table slot 3 to 868.4 MHz; a 7-character text is refused and the
    // earlier text stays.
    EXPECT_TRUE(device->setDownlinkChannels("03e08184"));
    EXPECT_EQ(868400000u, device->downlinkChannelTable()[3].frequency);
    EXPECT_FALSE(device->setDownlinkChannels("03e0818"));
    EXPECT_EQ("03e08184", device->getDownlinkChannels());
}

// findDownlinkFrequency returns the downlink frequency of the uplink channel that lies less than 1
// kHz from the given frequency and whose datarate range holds the datarate, and returns 0
// otherwise. 868100500 and 868099100 match; 868101000, datarate 1 and datarate 6 do not.
TEST_F(DeviceSettings, DownlinkFrequencyFollowsTheMatchingUplinkChannel) {
    const auto device = makeDevice();
    device->setUplinkChannels("0328768452");  // 868.1 MHz, DR2 to DR5
    device->setDownlinkChannels("03e08184");  // 868.4 MHz
    const struct {
        uint32_t frequency;
        uint8_t datarate;
        uint32_t expected;
    } cases[] = {
        {868100500, 3, 868400000}, {868099100, 2, 868400000}, {868101000, 3, 0}, {868100000, 1, 0}, {868100000, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        EXPECT_EQ(c.expected, device->findDownlinkFrequency(c.frequency, c.datarate));
    }
}

// The ISM2400 plan's defaults fill table entries 0 and 2 with 2403 MHz and 2479 MHz, and both read
// back exactly in hertz.
TEST_F(DeviceSettings, ChannelsOfThe24GhzBandCountIn200HzUnits) {
    usePlan(std::make_unique<Lora::ChannelPlan_ISM2400>(ChannelPlanSettings{}));
    const auto device = makeDevice();
    EXPECT_EQ(2403000000u, device->uplinkChannelTable()[0].frequency);
    EXPECT_EQ(2479000000u, device->uplinkChannelTable()[2].frequency);
}

// checkUplinkChannels returns true when the session text must be sent: when it is empty, differs
// from the profile's text, or is not the plan's default. Plan defaults with no profile need
// nothing. A text not taken from the plan is replaced by the plan's list text, and with no plan
// the check returns false.
TEST_F(DeviceSettings, UplinkChannelsAreSentWhenTheyDifferFromTheProfile) {
    useEu868();
    // The plan's channel config text serves as the session text for the default cases and as the
    // expected text afterwards.
    const std::string planText = Lora::currentChannelPlan->loadChannelConfig();
    NetworkProfileRow withChannels = networkProfileRow("extra");
    withChannels.uplink_channels = "0328768450";
    addProfile(withChannels);
    const struct {
        const char* name;
        const char* profile;
        std::string session;
        bool send;
        std::string after;
    } cases[] = {
        {"plan defaults, no profile", "", planText, false, planText},
        {"empty", "", "", true, ""},
        {"profile adds a channel", "extra", planText, true, planText},
        {"not from the plan", "", "0328768450", true, Lora::currentChannelPlan->getChannelListText(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "extra" profile's uplink text differs from the plan text, so a session holding the
        // plan text must still be sent.
        const auto device = makeDevice(c.profile);
        device->session().uplink_channels = c.session;
        EXPECT_EQ(c.send, device->checkUplinkChannels());
        EXPECT_EQ(c.after, device->getUplinkChannels());
    }

    // Clearing the global plan makes the check return false, even for the profile whose text
    // differs.
    Lora::currentChannelPlan = nullptr;
    EXPECT_FALSE(makeDevice("extra")->checkUplinkChannels());
}

// getProfileChannelMask reads one block of the network profile's channel_mask text, and the result
// depends on the frequency band. A missing profile, or a text with non-hex characters, gives 0 for
// the block.
TEST_F(DeviceSettings, ChannelMaskBlocksComeFromTheProfileText) {
    NetworkProfileRow row = networkProfileRow("np");
    row.channel_mask = "00FF0000FFFF00000000";
    addProfile(row);
    NetworkProfileRow bad = networkProfileRow("bad");
    bad.channel_mask = "00FF00zz";
    addProfile(bad);
    const struct {
        const char* band;
        const char* profile;
        uint32_t block;
        uint32_t mask;
    } cases[] = {
        {"US915", "np", 0, 0x00000000}, {"US915", "np", 1, 0x0000FFFF}, {"US915", "np", 2, 0x00FF},
        {"AU915", "np", 3, 0},          {"EU868", "np", 0, 0x00FF},     {"EU868", "", 0, 0},
        {"EU868", "bad", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.band) + " " + c.profile + " " + std::to_string(c.block));
        // The band is set before makeDevice in each case, so each device reads the mask under that
        // band.
        setLora("frequencyBand", c.band);
        EXPECT_EQ(c.mask, makeDevice(c.profile)->getProfileChannelMask(c.block));
    }
}

// The network profile's device_class gives class A (0), B (1) or C (2). An unknown letter matches
// no class, and no profile means class A. A multicast group adds B (kind 1) or C (kind 2) while
// class A stays true.
TEST_F(DeviceSettings, ClassComesFromProfileOrMulticastGroup) {
    for (const char* deviceClass : {"A", "B", "C", "X"}) {
        NetworkProfileRow row = networkProfileRow(std::string("class-") + deviceClass);
        row.device_class = deviceClass;
        addProfile(row);
    }
    const struct {
        const char* profile;
        uint8_t multicast;
        int number;
        bool a, b, c;
    } cases[] = {
        {"", 0, 0, true, false, false},        {"class-A", 0, 0, true, false, false},
        {"class-B", 0, 1, false, true, false}, {"class-C", 0, 2, false, false, true},
        {"class-X", 0, 0, false, false, false}, {"class-A", 1, 0, true, true, false},
        {"", 2, 0, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " multicast " + std::to_string(c.multicast));
        const auto device = makeDevice(c.profile);
        // Kind 0 means no group, so setMulticastClass is called only for kinds 1 and 2.
        if (c.multicast != 0) device->setMulticastClass(c.multicast);
        EXPECT_EQ(c.number, device->getDeviceClassNumber());
        EXPECT_EQ(c.a, device->isClassA());
        EXPECT_EQ(c.b, device->isClassBDevice());
        EXPECT_EQ(c.c, device->isClassCDevice());
    }
}

// Profile timeouts given in seconds come back in milliseconds. Class B defaults to 5000 ms and
// class C to the configured 8000 ms. A device profile's 12 s and 20 s apply, but a network
// profile's class C value of 30 s wins over the device profile's.
TEST_F(DeviceSettings, AckTimeoutsPreferTheNetworkProfile) {
    setLora("classCAckTimeout", 8000);
    NetworkProfileRow network = networkProfileRow("np");
    network.class_c_timeout.setValue(30);
    addProfile(network);
    addProfile(networkProfileRow("plain"));
    DeviceProfileRow profile = deviceProfileRow("dp");
    profile.class_b_timeout.setValue(12);
    profile.class_c_timeout.setValue(20);
    addProfile(profile);

    EXPECT_EQ(5000u, makeDevice()->getClassBAckTimeout());
    EXPECT_EQ(8000u, makeDevice()->getClassCAckTimeout());
    EXPECT_EQ(12000u, makeDevice("plain", "dp")->getClassBAckTimeout());
    EXPECT_EQ(20000u, makeDevice("plain", "dp")->getClassCAckTimeout());
    EXPECT_EQ(30000u, makeDevice("np", "dp")->getClassCAckTimeout());
}

// The device profile's mac_version text maps to an index, from 0 for 1.0 up to 5 for 1.1.1. An
// unknown text such as 2.0, and a device with no profile, both give the default set with
// setDefaultMacVersion.
TEST_F(DeviceSettings, MacVersionComesFromTheDeviceProfileText) {
    const struct {
        const char* text;
        int version;
    } cases[] = {{"1.0", 0}, {"1.0.2", 1}, {"1.0.3", 2}, {"1.0.4", 3}, {"1.1", 4}, {"1.1.1", 5}, {"2.0", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DeviceProfileRow row = deviceProfileRow("dp");
        row.mac_version = c.text;
        // Every pass stores a row under the same name "dp", carrying that case's text.
        addProfile(row);
        const auto device = makeDevice("", "dp");
        device->setDefaultMacVersion(1);
        EXPECT_EQ(c.version, device->getMacVersion());
    }
    const auto unlinked = makeDevice();
    unlinked->setDefaultMacVersion(4);
    EXPECT_EQ(4, unlinked->getMacVersion());
}

}  // namespace DeviceSettingsCases
}  // namespace
