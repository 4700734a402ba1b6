// The join accept: its bytes as the device decrypts them, its channel list,
// the session restart, the "joined" event and the booking of the first or
// second join-accept window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../JoinContext.h"
#include "Database/NetworkStatistics.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "Device/ProfileLists.h"
#include "Device/SchedulingLinks.h"
#include "JoinTestSupport.h"
#include "Lora/ByteOrder.h"
#include "Lora/JoinCompletion.h"
#include "Lora/JoinRequest.h"
#include "Lora/JoinServerLog.h"
#include "Lora/RecentJoinRequests.h"
#include "Lora/SubBandChannelPlans.h"
#include "Lora/TimeOnAir.h"
#include "OpenSslOracle.h"
#include "Process/ProcessIdentity.h"
#include "SchedulingTestSupport.h"

namespace {
namespace JoinAcceptCases {

using GatewayTest::GATEWAY_A;
using JoinTest::APP_KEY;
using JoinTest::Bytes;
using JoinTest::DEV_EUI;
using JoinTest::JOIN_EUI;
using JoinTest::JOIN_TMST;
using JoinTest::joinRequestFrame;
using SchedulingTest::bookedWindows;

// Text form of the root key, written into the whitelist so a join request from DEV_EUI is handled
// with APP_KEY.
const std::string APP_KEY_TEXT = APP_KEY.text();
// Installed as the process card EUI in SetUp; it reappears as gweui in every joined event.
constexpr uint64_t LOCAL_GATEWAY = 0x00800000A0009999ull;

// The join accept as the device reads it: the AES encryption of its root
// key undoes the server's decryption.
Bytes openJoinAccept(const Lora::FrameApplicationData& entry) {
    // Byte 0 stays as sent, and each whole 16-byte block from offset 1 is encrypted in place. A
    // 17-byte accept therefore has one block and a 33-byte accept two; any trailing partial block
    // is left alone.
    Bytes accept(entry.data, entry.data + entry.length);
    for (std::size_t at = 1; at + 16 <= accept.size(); at += 16)
        OpenSslOracle::aesBlock(true, APP_KEY.data, 16, accept.data() + at, accept.data() + at);
    return accept;
}

// The LoRaWAN 1.0 session key of one tag (1 network, 2 application).
Lora::CypherKey referenceKey(uint8_t tag, const Bytes& accept, uint16_t devNonce) {
    // The block is the tag, bytes 1 to 6 of the opened accept (JoinNonce and NetID), then the
    // DevNonce low byte first, so 0x2211 gives 0x11, 0x22; the remaining seven bytes are zero from
    // aggregate initialisation. Encrypting it with APP_KEY gives the expected key.
    uint8_t block[16] = {tag, accept[1], accept[2], accept[3], accept[4], accept[5], accept[6],
                         static_cast<uint8_t>(devNonce), static_cast<uint8_t>(devNonce >> 8)};
    uint8_t key[16];
    OpenSslOracle::aesBlock(true, APP_KEY.data, 16, block, key);
    return Lora::CypherKey(key);
}

// Adds to the gateway fixture a device list, a whitelisted device with APP_KEY, NetID 0x13, a
// listed GATEWAY_A, and the downlink and scheduling wiring a join needs to book a window.
class JoinAcceptTest : public GatewayTest::GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        setKey("lora", "netID", "000013");
        setKey("test", "disableDutyCycle", true);
        networkServerConfig()["addressRange"] = GatewayTest::parseJson(R"({"start": "00000001", "end": "0000ffff"})");
        networkServerConfig()["whitelist"] = GatewayTest::parseJson(
            R"({"enabled": true, "devices": [{"deveui": ")" + DEV_EUI.text() + R"(", "appkey": ")" + APP_KEY_TEXT +
            R"("}]})");
        list = std::make_unique<DeviceMemoryList>(false);
        // Registered globally; TearDown unregisters it before the list is released.
        setCurrentDeviceList(list.get());
        listGateway(GATEWAY_A);
        connectDownlinkSide(macLinks());
        connectSchedulingSide(macLinks(), downlinkLinks());
        macLinks().gateways = &currentGatewayView();
        // Saved so TearDown can restore it; the replacement is the gweui that the joined events
        // carry.
        m_savedLocalEui = processIdentity().cardEui;
        processIdentity().cardEui = LOCAL_GATEWAY;
        // Statistics, pending join server exchanges and remembered join requests are cleared, so
        // counts start at zero and no request from an earlier test is remembered.
        resetNetworkStatistics();
        Lora::takeJoinServerExchanges();
        Lora::recentJoinRequests().clear();
    }
    void TearDown() override {
        // Undone in reverse of SetUp, with the base fixture's TearDown last.
        processIdentity().cardEui = m_savedLocalEui;
        downlinkLinks() = DownlinkLinks();
        setCurrentDeviceList(nullptr);
        list.reset();
        {
            // The profile list is cleared under its own mutex because the channel-list test leaves
            // a profile in it.
            std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
            deviceProfileList().list().clear();
        }
        GatewayFixture::TearDown();
    }

    // Returns the request frame so the caller can read its reception, such as receivedAt, after
    // processing.
    std::unique_ptr<Lora::ReceivedFrame> join(uint16_t devNonce) {
        std::unique_ptr<Lora::ReceivedFrame> frame = joinRequestFrame(devNonce);
        ProcessJoinRequest(*frame, frame->rxpk());
        return frame;
    }

    std::shared_ptr<Device> onlyDevice() {
        const auto devices = list->devices();
        // Null unless the list holds exactly one device, so a test stops at its ASSERT if the join
        // created none or several.
        return devices.size() == 1 ? devices[0] : nullptr;
    }

    // A listed device whose join accept waits first in its queue.
    std::shared_ptr<Device> deviceWithQueuedAccept() {
        UtcTimeRecord now;
        currentUtcTime(now);
        // The device is built directly with DevAddr 0x26000042 and APP_KEY as both keys. Its
        // accept is 17 bytes, header 0x20 followed by 1 to 16, and is only queued, not scheduled;
        // EXPECT rather than ASSERT lets the helper still return the device if adding or queuing
        // fails.
        auto device = std::make_shared<Device>(0x26000042, DEV_EUI, JOIN_EUI, JOIN_EUI, 0x13, APP_KEY, APP_KEY, 12,
                                               57, 0, true, now, "", "", "", "", "", "", "");
        EXPECT_TRUE(list->addDevice(device, false));
        Lora::Frame accept;
        for (int i = 0; i < 17; ++i) accept.append(static_cast<uint8_t>(i == 0 ? 0x20 : i));
        EXPECT_TRUE(macLinks().queueJoinAccept(*device, accept));
        return device;
    }

    std::unique_ptr<DeviceMemoryList> list;

private:
    uint64_t m_savedLocalEui = 0;
};

TEST_F(JoinAcceptTest, TheDeviceDecryptsTheAcceptToItsAddressNonceAndSessionKeys) {
    const std::unique_ptr<Lora::ReceivedFrame> request = join(0x2211);
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    const auto& queue = device->transmitController().queue();
    // A device that was just created has exactly one entry queued: the join response.
    ASSERT_EQ(1u, queue.size());
    ASSERT_TRUE(queue.front().joinResponse);

    const Bytes accept = openJoinAccept(queue.front());
    // 17 bytes without a channel list, 33 with one.
    ASSERT_TRUE(accept.size() == 17 || accept.size() == 33) << accept.size();
    EXPECT_EQ(0x20, accept[0]);
    // Layout checked here: header at 0, JoinNonce at 1 to 3, NetID at 4 to 6, DevAddr
    // little-endian at 7 to 10, downlink settings at 11 and receive delay at 12. The first accept
    // from a fresh state carries JoinNonce 1 and the configured NetID 0x13.
    EXPECT_EQ((Bytes{0x01, 0x00, 0x00}), Bytes(accept.begin() + 1, accept.begin() + 4));  // JoinNonce 1
    EXPECT_EQ((Bytes{0x13, 0x00, 0x00}), Bytes(accept.begin() + 4, accept.begin() + 7));  // NetID
    EXPECT_EQ(device->getDevAddr(), Lora::readUint32LE(accept.data() + 7));
    // The receive delay byte equals the rx1Delay of 1 set in the fixture configuration.
    EXPECT_EQ(1, accept[12]);
    uint8_t tag[16];
    // The MIC is the first four bytes of the CMAC over everything before it.
    OpenSslOracle::Cmac().tag(APP_KEY.data, accept.data(), accept.size() - 4, tag);
    EXPECT_EQ(Bytes(tag, tag + 4), Bytes(accept.end() - 4, accept.end()));
    // Both keys are checked against the LoRaWAN 1.0 derivation from the opened accept and the
    // request's DevNonce.
    EXPECT_EQ(referenceKey(1, accept, 0x2211), device->getFNwkSIntKey());
    EXPECT_EQ(referenceKey(2, accept, 0x2211), device->getAppSEncKey());

    // Its first window: five seconds after the request, handed over one
    // lead time early, on the gateway that heard the request.
    const std::vector<Lora::TransmitWindow> windows = bookedWindows();
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(Lora::TransmitWindow::RX1, windows[0].kind);
    EXPECT_EQ(GATEWAY_A, windows[0].gatewayEui);
    EXPECT_EQ(device->getDevAddr(), windows[0].devAddr);
    // joinDelay 5 puts the window 5000 ms after reception, so the booking starts at 4500 ms. tmst
    // counts microseconds, giving JOIN_TMST plus 5000000.
    EXPECT_EQ(request->reception.receivedAt + 4500, windows[0].start);
    EXPECT_EQ(JOIN_TMST + 5000000, windows[0].tmst);
    // The duration is the padded time on air of a join accept of the plan's length at the
    // request's datarate.
    EXPECT_EQ(Lora::computeTimeOnAirPadded(9, Lora::currentChannelPlan->getJoinAcceptLength(), 125),
              windows[0].duration);
    // The queued accept remembers the start of the window it was booked for.
    EXPECT_EQ(windows[0].start, queue.front().windowStart);

    const std::vector<GatewayTest::Event> events = GatewayTest::takeEvents();
    const std::string joined = "lora/" + DEV_EUI.text() + "/joined";
    // Other events may be published as well, so the joined event is found by its topic.
    auto found = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.topic == joined; });
    ASSERT_NE(events.end(), found);
    // A device without information: only the EUIs and the remote flag.
    EXPECT_EQ(R"({"joineui":")" + JOIN_EUI.text() + R"(","appeui":")" + JOIN_EUI.text() +
                  R"(","gweui":"00-80-00-00-a0-00-99-99","remote":false})",
              found->payload);

    const NetworkStatistics& statistics = networkStatistics();
    EXPECT_EQ(1u, statistics.rx_joins_ok);
    EXPECT_EQ(1u, statistics.tx_joins_1st_wnd);
    EXPECT_EQ(1u, statistics.pkts_1st_wnd);
    // The join request is stored as the session's first uplink.
    EXPECT_EQ((DatabaseTest::Rows{{"0", "1"}}),
              rows("SELECT message_type, session_id IS NOT NULL FROM uplink_packets;"));
    // The request also counts as a good uplink on the gateway that heard it.
    EXPECT_EQ(1, gateways->findGateway(GATEWAY_A)->counters.uplinks_ok);
}

TEST_F(JoinAcceptTest, TheJoinRestartsTheSessionSoThatItsFirstUplinkIsNoRepeat) {
    std::shared_ptr<Device> device = deviceWithQueuedAccept();
    // Set first so the test can show that the join clears it.
    device->setUplinkAccepted(true);
    std::unique_ptr<Lora::ReceivedFrame> request = joinRequestFrame(7);
    {
        // The test holds the device's transmit lock around completeJoin, as each call in this file
        // does.
        NRV::LockGuard guard(device->transmitLock());
        completeJoin(*device, *request, false);
    }
    EXPECT_EQ(0u, device->getUpCounter());
    EXPECT_EQ(0u, device->getNwkDownCounter());
    EXPECT_FALSE(device->isUplinkAccepted());
    // The queued accept is still pending after the restart.
    EXPECT_TRUE(device->isTransmitPending());
    EXPECT_TRUE(request->joinRequest);
    // The join request counts as the first accepted uplink of the new session and makes GATEWAY_A
    // the best gateway.
    EXPECT_EQ(1u, device->transmitController().uplinkStatistics().accepted);
    EXPECT_EQ(GATEWAY_A, device->transmitController().bestGateways().best().gatewayEui);
    // The reset counters are written to the stored session as well.
    EXPECT_EQ((DatabaseTest::Rows{{"0", "0"}}), rows("SELECT up_counter, nwk_down_counter FROM sessions;"));
}

// Each case starts from an empty schedule, a fresh device list and zeroed statistics. The two test
// keys disable a window, entries booked for another device on GATEWAY_A take one, and moving
// receivedAt back ages the request; kind 1 is the first window and 2 the second.
TEST_F(JoinAcceptTest, TheAcceptGoesToTheFirstWindowElseTheSecondElseItIsDropped) {
    const struct {
        const char* name;
        bool disableFirst;
        bool disableSecond;
        bool firstTaken;   // another device holds gateway A at the first window
        bool secondTaken;  // and at the second
        uint64_t ageMs;    // how long ago the request was received
        int kind;          // booked; 0 when dropped
        bool tooLate;
    } cases[] = {
        {"first window", false, false, false, false, 0, 1, false},
        {"first disabled", true, false, false, false, 0, 2, false},
        {"both disabled", true, true, false, false, 0, 0, true},
        {"first taken", false, false, true, false, 0, 2, false},
        {"both taken", false, false, true, true, 0, 0, false},
        {"first passed", false, false, false, false, 4700, 2, false},
        {"both passed", false, false, false, false, 5700, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lora::transmitSchedule().clear();
        list = std::make_unique<DeviceMemoryList>(false);
        setCurrentDeviceList(list.get());
        resetNetworkStatistics();
        setKey("test", "disableRxJoin1", c.disableFirst);
        setKey("test", "disableRxJoin2", c.disableSecond);
        std::shared_ptr<Device> device = deviceWithQueuedAccept();
        std::unique_ptr<Lora::ReceivedFrame> request = joinRequestFrame(7);
        // With ageMs 4700, the first window, 4500 ms after reception, is 200 ms past, while the
        // second, at 5500, is still ahead; with 5700 both have passed.
        request->reception.receivedAt -= c.ageMs;
        const uint64_t firstStart = request->reception.receivedAt + 4500;
        for (const bool secondWindow : {false, true}) {
            // Each occupying window starts exactly where ours would and lasts 400 ms; one is added
            // for each window the case marks as taken.
            if (!(secondWindow ? c.secondTaken : c.firstTaken)) continue;
            Lora::TransmitWindow other;
            other.devAddr = 0x26000099;
            other.gatewayEui = GATEWAY_A;
            // The second window opens 1000 ms after the first.
            other.start = firstStart + (secondWindow ? 1000 : 0);
            other.kind = secondWindow ? Lora::TransmitWindow::RX2 : Lora::TransmitWindow::RX1;
            other.duration = 400;
            Lora::transmitSchedule().add(other);
        }
        {
            NRV::LockGuard guard(device->transmitLock());
            completeJoin(*device, *request, false);
        }
        std::vector<Lora::TransmitWindow> ours;
        // Only windows booked for this device count; the occupying ones belong to 0x26000099.
        for (const Lora::TransmitWindow& window : bookedWindows())
            if (window.devAddr == device->getDevAddr()) ours.push_back(window);
        const NetworkStatistics& statistics = networkStatistics();
        if (c.kind == 0) {
            EXPECT_TRUE(ours.empty());
            EXPECT_TRUE(device->transmitController().queue().empty());  // the accept is thrown away
            EXPECT_EQ(1u, statistics.tx_joins_dropped);
            // A drop because both windows are disabled or have passed counts as a dropped packet;
            // a drop because both are taken does not.
            EXPECT_EQ(c.tooLate ? 1u : 0u, statistics.pkts_dropped);
            continue;
        }
        ASSERT_EQ(1u, ours.size());
        EXPECT_EQ(c.kind, ours[0].kind);
        EXPECT_EQ(firstStart + (c.kind == 2 ? 1000 : 0), ours[0].start);
        // tmst moves by a full 6000000 µs for the second window, in step with its start 1000 ms
        // later.
        EXPECT_EQ(JOIN_TMST + (c.kind == 2 ? 6000000 : 5000000), ours[0].tmst);
        EXPECT_EQ(1u, c.kind == 1 ? statistics.tx_joins_1st_wnd : statistics.tx_joins_2nd_wnd);
        EXPECT_EQ(1u, c.kind == 1 ? statistics.pkts_1st_wnd : statistics.pkts_2nd_wnd);
        EXPECT_EQ(0u, statistics.tx_joins_dropped);
        // The accept stays queued with the start of the window it got.
        EXPECT_EQ(ours[0].start, device->transmitController().queue().front().windowStart);
    }
}

// A join request heard outside a US915 server's plan maps to an RX1 channel
// no region has: the accept goes in the second window on 923.3 MHz, and a
// private network, whose second window is the first one's channel, drops it.
TEST_F(JoinAcceptTest, AnAcceptIsNeverSentOutsideThePlansDownlinkChannels) {
    const struct {
        const char* name;
        uint32_t requestFrequency;
        bool publicNetwork;
        int kind;  // booked; 0 when dropped
    } cases[] = {
        {"request on channel 8", 903900000, true, 1},
        {"request outside the plan", 868100000, true, 2},
        {"outside the plan, private network", 868100000, false, 0},
    };
    // The fixture plan is saved because each case installs a local US915 plan that is destroyed at
    // the end of its iteration.
    Lora::ChannelPlan* saved = Lora::currentChannelPlan;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lora::ChannelPlanSettings settings;
        settings.publicNetwork = c.publicNetwork;
        Lora::ChannelPlan_US915 us915(settings);
        Lora::currentChannelPlan = &us915;
        Lora::transmitSchedule().clear();
        list = std::make_unique<DeviceMemoryList>(false);
        setCurrentDeviceList(list.get());
        resetNetworkStatistics();
        std::shared_ptr<Device> device = deviceWithQueuedAccept();
        std::unique_ptr<Lora::ReceivedFrame> request = joinRequestFrame(7);
        request->reception.frequency = c.requestFrequency;
        request->reception.datarate = {125, 10};
        DatabaseTest::LogCapture log;
        {
            NRV::LockGuard guard(device->transmitLock());
            completeJoin(*device, *request, false);
        }
        // Restored before any assertion, so an ASSERT that returns cannot leave the global
        // pointing at the destroyed local plan.
        Lora::currentChannelPlan = saved;
        std::vector<Lora::TransmitWindow> ours;
        for (const Lora::TransmitWindow& window : bookedWindows())
            if (window.devAddr == device->getDevAddr()) ours.push_back(window);
        // The outside-the-plan warning is expected for each request not on 903.9 MHz, and only for
        // those.
        EXPECT_EQ(c.requestFrequency != 903900000, log.contains("is outside the plan's downlink channels"))
            << log.text();
        if (c.kind == 0) {
            EXPECT_TRUE(ours.empty());
            EXPECT_EQ(1u, networkStatistics().tx_joins_dropped);
            continue;
        }
        ASSERT_EQ(1u, ours.size());
        EXPECT_EQ(c.kind, ours[0].kind);
    }
}

TEST_F(JoinAcceptTest, TheJoinedEventCarriesTheDeviceInformationThatIsSet) {
    UtcTimeRecord now;
    currentUtcTime(now);
    // Built on the stack rather than listed, since joinedEventText only formats it. Here the
    // application EUI differs from the join EUI, and the name, serial number and firmware version
    // given to the constructor appear in the text; in the first test, where they are empty, they
    // are absent.
    Device device(0x26000042, DEV_EUI, JOIN_EUI, Lora::EUI("00-80-00-00-a0-00-00-02"), 0x13, APP_KEY, APP_KEY, 0, 0,
                  0, true, now, "", "", "meter", "", "SN-1", "", "fw 2");
    EXPECT_EQ(R"({"joineui":")" + JOIN_EUI.text() +
                  R"(","name":"meter","serial_number":"SN-1","firmware_version":"fw 2",)"
                  R"("appeui":"00-80-00-00-a0-00-00-02","gweui":"00-80-00-00-a0-00-99-99","remote":true})",
              joinedEventText(device, true));
}

TEST_F(JoinAcceptTest, AnAcceptForAFullQueueGivesUpTheNewestDownlinkWithDownDropped) {
    join(0x0101);
    std::shared_ptr<Device> device = onlyDevice();
    ASSERT_TRUE(device);
    {
        NRV::LockGuard guard(device->transmitLock());
        // Emptied under the transmit lock, so exactly DEFAULT_QUEUE_SIZE downlinks fill the queue.
        device->transmitController().queue().clear();
    }
    // Entries carry queueId 1 to DEFAULT_QUEUE_SIZE on port 5, so the newest has the largest id.
    for (int i = 1; i <= DeviceTransmitController::DEFAULT_QUEUE_SIZE; ++i) {
        Lora::FrameApplicationData entry;
        entry.append(static_cast<uint8_t>(i));
        entry.port = 5;
        entry.queueId = i;
        ASSERT_TRUE(device->queueDownlink(entry));
    }
    // Events from the first join and from queuing are drained, so only those of the second join
    // are searched.
    GatewayTest::takeEvents();

    // A second join request from the same device with a new DevNonce; its accept goes to the front
    // of the full queue.
    join(0x0102);
    const auto& queue = device->transmitController().queue();
    ASSERT_EQ(DeviceTransmitController::DEFAULT_QUEUE_SIZE, queue.size());
    EXPECT_TRUE(queue.front().joinResponse);
    // The size is unchanged because the newest downlink was given up, so the last entry is now the
    // one queued before it.
    EXPECT_EQ(DeviceTransmitController::DEFAULT_QUEUE_SIZE - 1, queue.back().queueId);
    const std::vector<GatewayTest::Event> events = GatewayTest::takeEvents();
    const std::string dropped = "lora/" + DEV_EUI.text() + "/down_dropped";
    auto found = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.topic == dropped; });
    ASSERT_NE(events.end(), found);
    const Json::Value evicted = GatewayTest::parseJson(found->payload);
    // The down_dropped event names the evicted entry by its id and port.
    EXPECT_EQ(DeviceTransmitController::DEFAULT_QUEUE_SIZE, evicted["id"].asInt());
    EXPECT_EQ(5, evicted["port"].asInt());
}

TEST_F(JoinAcceptTest, TheChannelListAndSettingsFollowThePlanAndTheDevice) {
    // Restored at the end because each case installs a plan local to this test.
    Lora::ChannelPlan* const fixturePlan = Lora::currentChannelPlan;
    Lora::ChannelPlanSettings withChannels;
    // An extra EU frequency makes the EU868 plan's accept carry a channel list, as its expected
    // length of 33 shows.
    withChannels.frequencyEU = 867500000;
    Lora::ChannelPlan_EU868 euWithChannels(withChannels);
    Lora::ChannelPlan_US915 us(Lora::ChannelPlanSettings{});
    const struct {
        const char* name;
        Lora::ChannelPlan* plan;
        const char* macVersion;
        int rx1Offset;
        int rx2Datarate;
        std::size_t length;
        int cfListType;  // last CFList byte; -1 without a list
        uint8_t downlinkSettings;
    } cases[] = {
        {"EU868 with extra channels", &euWithChannels, "1.0.2", 0, 0, 33, 0, 0x00},
        {"US915, LoRaWAN 1.0.2", &us, "1.0.2", 0, 8, 17, -1, 0x08},
        {"US915, LoRaWAN 1.0.3", &us, "1.0.3", 0, 8, 33, 1, 0x08},
        {"RX2 datarate -3 and offset 9", &us, "1.0.2", 9, -3, 17, -1, 0x93},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For US915 a channel list appears only with the 1.0.3 profile; 1.0.2 gets a 17-byte
        // accept.
        Lora::currentChannelPlan = c.plan;
        setKey("lora", "rx1DatarateOffset", c.rx1Offset);
        setKey("lora", "rx2Datarate", c.rx2Datarate);
        // The profile reaches the device through the id dp given to its constructor, and it is
        // replaced in each case so that the MAC version changes.
        DeviceProfileRow profile;
        profile.id = 4;
        profile.device_profile_id = "dp";
        profile.mac_version = c.macVersion;
        {
            std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
            deviceProfileList().list().replace(std::make_shared<DeviceProfile>(profile));
        }
        std::unique_ptr<Lora::ReceivedFrame> request = joinRequestFrame(3);
        // The context is filled by hand and only buildJoinAccept runs, so the accept is checked
        // before any encryption or scheduling.
        JoinContext context(*request, request->rxpk());
        UtcTimeRecord now;
        currentUtcTime(now);
        context.device = std::make_shared<Device>(0x26000042, DEV_EUI, JOIN_EUI, JOIN_EUI, 0x13, APP_KEY, APP_KEY, 0,
                                                  0, 0, true, now, "dp", "", "", "", "", "", "");
        context.devAddr = 0x26000042;
        context.rootKey = APP_KEY;

        JoinSteps::buildJoinAccept(context);
        const Lora::Frame& accept = context.joinAccept;
        ASSERT_EQ(c.length, accept.length);
        // Byte 11 holds the downlink settings built from the configured rx1DatarateOffset and
        // rx2Datarate.
        EXPECT_EQ(c.downlinkSettings, accept.data[11]);
        if (c.cfListType >= 0) {
            // The CFList type sits at byte 28, after fifteen bytes of list that must not all be
            // zero.
            EXPECT_EQ(c.cfListType, accept.data[28]);
            EXPECT_NE(Bytes(15, 0), Bytes(accept.data + 13, accept.data + 28));
        }
        uint8_t tag[16];
        // The MIC must match at every length, with or without a list.
        OpenSslOracle::Cmac().tag(APP_KEY.data, accept.data, accept.length - 4u, tag);
        EXPECT_EQ(Bytes(tag, tag + 4), Bytes(accept.data + accept.length - 4, accept.data + accept.length));
    }
    Lora::currentChannelPlan = fixturePlan;
}

}  // namespace JoinAcceptCases
}  // namespace
