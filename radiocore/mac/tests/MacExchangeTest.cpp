// The MAC-command exchange: commands of an uplink, the settings review, and
// the first uplink of a 64-channel device.
#include <functional>

#include "Device/ProfileLists.h"
#include "DownlinkTestSupport.h"
#include "Lora/SubBandChannelPlans.h"

namespace DownlinkTest {
namespace {
namespace MacExchangeCases {

using GatewayTest::takeEvents;

// Each test starts after one plain uplink of an open session, with the events it raised already
// taken, so that a case sees only the events its own bytes raise.
class MacExchangeTest : public DownlinkFixture {
protected:
    void SetUp() override {
        DownlinkFixture::SetUp();
        receive({});  // the first uplink of the session
        takeEvents();
    }
    void TearDown() override {
        // Network profiles put in by useNetworkProfile live in a list shared beyond the fixture,
        // so they are cleared under its mutex before the base fixture tears down; otherwise one
        // test's profile would reach the next.
        std::lock_guard<std::mutex> guard(networkProfileList().mutex());
        networkProfileList().list().clear();
        DownlinkFixture::TearDown();
    }

    void receiveOptions(const std::vector<uint8_t>& bytes) {
        // The options ride on a freshly made uplink and are handed over with the device's transmit
        // lock held, as every controller call in these tests is.
        NRV::LockGuard guard(device->transmitLock());
        controller().ReceiveOption(*makeUplink({}), bytes.data(), bytes.size());
    }
    MacCommandControllers& commands() { return controller().macCommands(); }
    std::string storedSession(const char* column) {
        return rows(std::string("SELECT ") + column + " FROM sessions;").at(0).at(0);
    }
    void useNetworkProfile(const NetworkProfileRow& profile) {
        {
            std::lock_guard<std::mutex> guard(networkProfileList().mutex());
            // The list lock is released before the device is pointed at the profile id, so the
            // device is only pointed at a profile that is already in the list.
            networkProfileList().list().replace(std::make_shared<NetworkProfile>(profile));
        }
        device->setNetworkProfileId(profile.network_profile_id);
    }
};

TEST_F(MacExchangeTest, UplinkCommandsAreAppliedAndPublishedOneByOne) {
    // Each case lists the expected "mac_recv" events in order, so the byte walk must publish one
    // event per command it accepts.
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // "id" and "data" of each "mac_recv"; "" when there is no "data".
        std::vector<std::pair<int, const char*>> events;
        std::function<void()> check;
    } cases[] = {
        {"link check request, then device status last",
         {0x02, 0x06, 0xFF, 0x0A},
         {{2, ""}, {6, "ff0a"}},
         [this] {
             EXPECT_TRUE(commands().linkCheck.isPending());
             EXPECT_EQ(255, device->session().status_battery);
             // The margin byte 0x0A gives 100 here and 0x3F gives -10 below, so the stored value
             // is the 6-bit signed margin times ten.
             EXPECT_EQ(100, device->session().status_snr);
         }},
        {"device status cut short", {0x06, 0xFF}, {},
         [this] { EXPECT_EQ(0, device->session().status_battery); }},
        {"unknown command stops the walk", {0x02, 0x0F, 0x06, 0xFF, 0x0A}, {{2, ""}},
         [this] {
             EXPECT_TRUE(commands().linkCheck.isPending());
             // 0x0F is not a known command, so the DevStatusAns after it is never read and the
             // battery keeps the 0 set before the case.
             EXPECT_EQ(0, device->session().status_battery);
         }},
        {"negative margin", {0x06, 0x80, 0x3F}, {{6, "803f"}},
         [this] { EXPECT_EQ(-10, device->session().status_snr); }},
        {"device time and ping slot info requests", {0x0D, 0x10, 0x03}, {{13, ""}, {16, "03"}},
         [this] {
             EXPECT_TRUE(commands().deviceTime.isPending());
             EXPECT_TRUE(commands().pingSlotInfo.isPending());
             EXPECT_EQ(3, device->session().ping_slot_periodicity);
             EXPECT_EQ("3", storedSession("ping_slot_periodicity"));
         }},
        {"our ping", {0x80}, {{128, ""}}, [this] { EXPECT_TRUE(commands().ping.isPending()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Battery and margin are reset and all command controllers disabled before each case, so a
        // pending flag or a status value seen in check comes from this case's bytes alone.
        device->setDeviceStatus(0, 0);
        for (OptionController* command : commands().all()) command->disable();
        receiveOptions(c.bytes);
        c.check();
        const auto events = takeEvents();
        ASSERT_EQ(c.events.size(), events.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(topic("mac_recv"), events[i].topic);
            const Json::Value event = parseJson(events[i].payload);
            EXPECT_EQ(c.events[i].first, event["id"].asInt());
            // "data" must be missing exactly when the expected text is empty; for a missing member
            // the const lookup yields a null value whose string is "", so the next check still
            // holds.
            EXPECT_EQ(std::string(c.events[i].second).empty(), !event.isMember("data"));
            EXPECT_EQ(c.events[i].second, event["data"].asString());
            EXPECT_EQ("00-80-00-00-a0-00-00-02", event["appeui"].asString());
            EXPECT_EQ(DEVICE_TEXT, event["deveui"].asString());
            EXPECT_EQ("00-80-00-00-00-a0-00-01", event["gweui"].asString());
        }
    }
}

TEST_F(MacExchangeTest, ReviewAsksForTheProfileSettingsAndAnswersTakeThem) {
    NetworkProfileRow profile;
    profile.id = 4;
    profile.network_profile_id = "slow";
    profile.rx1_delay.setValue(3);
    profile.rx2_datarate_index.setValue(2);
    profile.max_duty_cycle.setValue(7);
    // The profile sets only these three values, and each becomes a request after the review while
    // the beacon frequency, left unset, does not.
    useNetworkProfile(profile);
    {
        NRV::LockGuard guard(device->transmitLock());
        controller().periodicCheck();
    }
    EXPECT_TRUE(commands().rxTimingSetup.isPending());
    EXPECT_TRUE(commands().rxParamSetup.isPending());
    EXPECT_TRUE(commands().dutyCycle.isPending());
    EXPECT_FALSE(commands().beaconFrequency.isPending());

    const struct Case {
        std::vector<uint8_t> answer;
        OptionController& controller;
        std::function<void()> check;
    } answers[] = {
        {{0x08}, commands().rxTimingSetup,
         [this] {
             EXPECT_EQ(3, device->getRx1Delay());
             EXPECT_EQ("3", storedSession("rx1_delay"));
             EXPECT_TRUE(device->isMacAnswerApplied());
         }},
        // A refused RxParamSetupReq changes nothing but is not asked again.
        {{0x05, 0x06}, commands().rxParamSetup, [this] { EXPECT_NE(2, device->getRx2DatarateIndex()); }},
        {{0x05, 0x07}, commands().rxParamSetup,
         [this] {
             EXPECT_EQ(2, device->getRx2DatarateIndex());
             EXPECT_EQ("2", storedSession("rx2_datarate_index"));
         }},
        {{0x04}, commands().dutyCycle, [this] { EXPECT_EQ(7, device->getMaxDutyCycle()); }},
    };
    for (const Case& a : answers) {
        SCOPED_TRACE(hex(a.answer.data(), a.answer.size()));
        // The controller is enabled again before each answer, so no row depends on what the
        // previous answer did to it.
        a.controller.enable();
        receiveOptions(a.answer);
        // Pending is cleared after every answer, a refused one included; in 0x05 0x06 the lowest
        // acknowledgement bit is clear, while 0x07 sets all three.
        EXPECT_FALSE(a.controller.isPending());
        a.check();
    }
}

TEST_F(MacExchangeTest, DownlinkChannelAnswersBringTheSessionListAlongRecordByRecord) {
    NetworkProfileRow profile;
    profile.id = 5;
    profile.network_profile_id = "dl";
    // The profile's list is two 4-byte records, "03287684" and "03887684".
    profile.downlink_channels = "0328768403887684";
    useNetworkProfile(profile);
    device->setDownlinkChannels("");
    // An empty list gains one record per accepted DlChannelAns: one record, then both, then no
    // change once the list matches the profile.
    for (const char* expected : {"03287684", "0328768403887684", "0328768403887684"}) {
        commands().downlinkChannel.enable();
        receiveOptions({0x0A, 0x03});
        EXPECT_EQ(expected, device->getDownlinkChannels());
        EXPECT_FALSE(commands().downlinkChannel.isPending());
    }
    EXPECT_EQ("0328768403887684", storedSession("downlink_channels"));
}

TEST_F(MacExchangeTest, LinkAdrAnswerEndsTheInitialChannelMaskSequence) {
    const uint8_t sequence[] = {0x03, 0x00, 0x02, 0x00, 0x70};
    commands().adr.setCommandSequence(sequence, sizeof sequence);
    device->setRx1Delay(4);  // shows that the session is saved
    receiveOptions({0x03, 0x07});
    EXPECT_FALSE(commands().adr.hasCommandSequence());
    // The answer clears the stored sequence and is kept as the last LinkADRAns value, and the
    // session row is written with it.
    EXPECT_EQ(40, commands().adr.getLinkAdrAnsValue());
    EXPECT_EQ("4", storedSession("rx1_delay"));
}

TEST_F(MacExchangeTest, FirstUplinkOfA64ChannelDeviceSetsItsChannelMask) {
    Lora::ChannelPlanSettings planSettings;
    planSettings.frequencySubBand = 2;
    Lora::ChannelPlan_US915 plan(planSettings);
    // The global channel plan is swapped for a US915 plan and put back at the end of the test.
    plan.selectSubBand(2);  // channels 8 to 15 and 65
    Lora::ChannelPlan* const saved = Lora::currentChannelPlan;
    Lora::currentChannelPlan = &plan;
    setKey("lora", "frequencyBand", "US915");
    setKey("lora", "channelPlan", "US915");
    setKey("lora", "enableAdr", true);

    UtcTimeRecord joined;
    currentUtcTime(joined);
    // A fresh MAC 1.0.2 device replaces the fixture's device, so this uplink is its first and the
    // initial channel-mask sequence is built for it.
    device = std::make_shared<Device>(DEV_ADDR, DEV_EUI, APP_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY, 0, 0,
                                      0, false, joined, "", "", "", "", "", "", "");
    device->setDefaultMacVersion(Device::MAC_1_0_2);
    Uplink first;
    first.frequency = 903900000;
    first.datarate = {125, 10};  // DR0
    receive(first);
    // Marking a transmit as pending lets the controller build a downlink frame that carries the
    // queued commands.
    device->setTransmitPending(true);
    ASSERT_TRUE(controller().IsFrameReadyToTransmit());
    {
        NRV::LockGuard guard(device->transmitLock());
        ASSERT_TRUE(controller().GenerateDataFrame(GATEWAY_A, window()));
    }
    // Nothing else queued: the commands travel on port 0.
    const Lora::Frame& frame = controller().frame();
    // 8 bytes of MHDR, DevAddr, FCtrl and FCnt, then the port byte, 10 bytes of commands and the
    // 4-byte MIC.
    ASSERT_EQ(8u + 1u + 10u + 4u, frame.length);
    EXPECT_EQ(0, frame.data[8]);
    uint8_t sent[10];
    // Port 0 payloads are ciphered with the network key, so that key and the device's downlink
    // counter undo the ciphering.
    Lora::cryptFramePayload(frame.data + 9, sizeof sent, NETWORK_KEY, DEV_ADDR, Lora::DIRECTION_DOWNLINK,
                            device->getNwkDownCounter(), sent);
    // ChMaskCntl 7 with the 500 kHz channel 65, then block 0 with 8 to 15.
    EXPECT_EQ("0300020070" "030000ff00", hex(sent, sizeof sent));
    // No LinkADRAns has come yet, so the sequence is still held.
    EXPECT_TRUE(commands().adr.hasCommandSequence());

    Lora::currentChannelPlan = saved;
}

}  // namespace MacExchangeCases
}  // namespace
}  // namespace DownlinkTest
