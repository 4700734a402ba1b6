// Class B ping slots and class C downlinks: the ping-slot arithmetic, and
// the gateway, times and windows that a queued frame is booked with.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Database/NetworkStatistics.h"
#include "Device/ClassBcSchedule.h"
#include "Device/ProfileLists.h"
#include "DownlinkTestSupport.h"
#include "OpenSslOracle.h"
#include "SchedulingTestSupport.h"
#include "Util/Clock.h"

namespace {
namespace ClassBCCases {

using DownlinkTest::DEV_ADDR;
using DownlinkTest::GATEWAY_A;
using DownlinkTest::GATEWAY_B;
using SchedulingTest::bookedWindows;

// Two gateways on the loopback address, and one that is listed but never heard.
constexpr uint64_t LOCAL_ONE = 0x00800000A0000101ull;
constexpr uint64_t LOCAL_TWO = 0x00800000A0000102ull;
constexpr uint64_t UNSEEN = 0x00800000A0000103ull;
// The lead time that the window and timestamp arithmetic below assumes.
constexpr uint64_t LEAD_TIME_MS = 500;

TEST(PingSlots, SlotsPerBeaconPeriodFollowThePeriodicity) {
    const struct {
        uint8_t periodicity;
        uint16_t pingNb;
        uint16_t pingPeriod;
    } cases[] = {{0, 128, 32}, {4, 8, 512}, {7, 1, 4096}, {9, 1, 4096}};
    for (const auto& c : cases) {
        const PingSlotTiming timing = pingSlotTiming(128, c.periodicity);
        EXPECT_EQ(c.pingNb, timing.pingNb) << int(c.periodicity);
        EXPECT_EQ(c.pingPeriod, timing.pingPeriod) << int(c.periodicity);
    }
}

TEST(PingSlots, TheOffsetIsTheFirstTwoBytesOfTheEncryptedBeaconTimeAndAddress) {
    // AES-128 of the zero block under the zero key begins 66 e9: 0xe966.
    EXPECT_EQ(0xE966 % 32, pingSlotOffset(0, 0, 32));
    EXPECT_EQ(0xE966 % 4096, pingSlotOffset(0, 0, 4096));

    const uint32_t beaconTime = 1300000000;
    const uint8_t zeroKey[16] = {};
    // The block holds the beacon time and then DevAddr, each little-endian, padded with zeros to
    // 16 bytes.
    uint8_t block[16] = {static_cast<uint8_t>(beaconTime),       static_cast<uint8_t>(beaconTime >> 8),
                         static_cast<uint8_t>(beaconTime >> 16), static_cast<uint8_t>(beaconTime >> 24),
                         static_cast<uint8_t>(DEV_ADDR),         static_cast<uint8_t>(DEV_ADDR >> 8),
                         static_cast<uint8_t>(DEV_ADDR >> 16),   static_cast<uint8_t>(DEV_ADDR >> 24)};
    // The expected value is computed outside pingSlotOffset and then compared with it.
    OpenSslOracle::aesBlock(true, zeroKey, 16, block, block);
    // The first two encrypted bytes are read little-endian and reduced modulo the ping period.
    EXPECT_EQ((block[0] + 256 * block[1]) % 512, pingSlotOffset(beaconTime, DEV_ADDR, 512));
}

class ClassBCTest : public DownlinkTest::DownlinkFixture {
protected:
    // Every test starts with gateway A as the device's best gateway and the network counters at
    // zero.
    void SetUp() override {
        DownlinkFixture::SetUp();
        setKey("lora", "beaconInterval", 128);
        setKey("lora", "pingSlotDatarate", 3);
        setKey("lora", "pingSlotFrequency", 869525000);
        // The best gateway of the device: the one that heard its uplink.
        receive(DownlinkTest::Uplink());
        resetNetworkStatistics();
    }
    void TearDown() override {
        {
            // The profile list is shared, so the class C profile is removed under its mutex before
            // the next test.
            std::lock_guard<std::mutex> guard(networkProfileList().mutex());
            networkProfileList().list().clear();
        }
        DownlinkFixture::TearDown();
    }

    static Lora::FrameApplicationData frameOf(std::size_t size) {
        Lora::FrameApplicationData frame;
        for (std::size_t i = 0; i < size; ++i) frame.append(static_cast<uint8_t>(i));
        frame.port = 3;
        return frame;
    }

    bool schedule(Lora::FrameApplicationData& frame) {
        // Scheduling runs while the device's transmit lock is held.
        NRV::LockGuard guard(device->transmitLock());
        return scheduleClassBcDownlink(*device, frame);
    }

    void makeClassB(uint8_t periodicity) {
        device->session().is_class_b = 1;
        device->setPingSlotPeriodicity(periodicity);
    }

    void makeClassC() {
        NetworkProfileRow row;
        row.id = 7;
        row.network_profile_id = "class-c";
        row.device_class = "C";
        {
            std::lock_guard<std::mutex> guard(networkProfileList().mutex());
            // The profile must be in the list before the device can take its id.
            networkProfileList().list().replace(std::make_shared<NetworkProfile>(row));
        }
        ASSERT_TRUE(device->setNetworkProfileId("class-c"));
        ASSERT_TRUE(device->isClassCDevice());
    }

    static uint64_t gpsNowMs() {
        uint32_t seconds = 0;
        uint8_t fraction = 0;
        getGpsTime(seconds, fraction, 0);
        // Each fraction step counts as 4 ms.
        return uint64_t(seconds) * 1000 + fraction * 4u;
    }
};

TEST_F(ClassBCTest, AClassBFrameTakesTheDevicesNextReachablePingSlot) {
    makeClassB(0);  // 128 slots, 960 ms apart
    Lora::FrameApplicationData frame = frameOf(10);
    const uint64_t before = monotonicMs();
    const uint64_t gpsBefore = gpsNowMs();
    ASSERT_TRUE(schedule(frame));
    const uint64_t gpsAfter = gpsNowMs();

    const std::vector<Lora::TransmitWindow> windows = bookedWindows();
    ASSERT_EQ(1u, windows.size());
    const Lora::TransmitWindow& window = windows[0];
    EXPECT_EQ(Lora::TransmitWindow::PING_SLOT, window.kind);
    EXPECT_EQ(GATEWAY_A, window.gatewayEui);
    EXPECT_EQ(DEV_ADDR, window.devAddr);
    // The gateway's clocks are unknown: the slot goes out by GPS time.
    EXPECT_EQ(1, window.gpsTime);
    EXPECT_EQ(frame.scheduledTime, window.tmst);
    EXPECT_EQ(frame.windowStart, window.start);
    EXPECT_EQ(1, frame.gpsTime);
    // The booking counts one ping-slot downlink.
    EXPECT_EQ(1u, networkStatistics().pkts_ping_slot);

    // The GPS time is one of the device's slots of its beacon period.
    const uint64_t slotGpsMs = window.tmst;
    // Beacon periods start at GPS seconds divisible by 128. Slots begin 2122 ms into the period
    // and lie 30 ms apart, so the slot index modulo 32 must equal the device's offset.
    const uint32_t beaconTime = static_cast<uint32_t>(slotGpsMs / 1000 / 128 * 128);
    const uint64_t intoPeriod = slotGpsMs - uint64_t(beaconTime) * 1000 - 2122;
    EXPECT_EQ(0u, intoPeriod % 30);
    EXPECT_EQ(pingSlotOffset(beaconTime, DEV_ADDR, 32), (intoPeriod / 30) % 32);
    // It is the first slot more than three lead times ahead; the hand-over
    // comes three lead times and 2 ms before it.
    const uint64_t threeLeadTimes = 3 * LEAD_TIME_MS;
    EXPECT_GT(slotGpsMs, gpsBefore + threeLeadTimes);
    // Walks every slot of each beacon period up to the chosen one. None may fall strictly between
    // the earliest reachable time and the chosen slot.
    for (uint64_t beacon = gpsBefore / 1000 / 128 * 128; beacon * 1000 <= slotGpsMs; beacon += 128) {
        const uint16_t offset = pingSlotOffset(static_cast<uint32_t>(beacon), DEV_ADDR, 32);
        for (uint32_t i = 0; i < 128; ++i) {
            const uint64_t slot = beacon * 1000 + 2122 + (offset + i * 32) * 30;
            EXPECT_FALSE(slot > gpsAfter + threeLeadTimes && slot < slotGpsMs) << "skipped slot at " << slot;
        }
    }
    // On the server clock the window starts three lead times and 2 ms before the slot. The 50 ms
    // tolerance allows for the clocks being read at different moments.
    EXPECT_NEAR(static_cast<double>(slotGpsMs - gpsBefore - threeLeadTimes - 2),
                static_cast<double>(window.start - before), 50.0);

    // A booked frame is not booked again.
    EXPECT_FALSE(schedule(frame));
}

TEST_F(ClassBCTest, WithBothGatewayClocksKnownThePingSlotIsOnTheGatewayCounter) {
    makeClassB(7);  // one slot per beacon period
    const uint64_t now = monotonicMs();
    const uint64_t gpsMs = gpsNowMs();
    const uint64_t counterAtReference = 4000000000u;
    std::shared_ptr<Gateway> gateway = gateways->findGateway(GATEWAY_A);
    // With both the counter and GPS time known, the slot is placed on the gateway's own counter
    // instead of GPS time.
    gateway->recordTmst(counterAtReference, now);
    gateway->recordTmms(gpsMs, now);
    Lora::FrameApplicationData frame = frameOf(10);
    ASSERT_TRUE(schedule(frame));
    const std::vector<Lora::TransmitWindow> windows = bookedWindows();
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(0, windows[0].gpsTime);
    EXPECT_EQ(0, frame.gpsTime);
    ASSERT_LT(windows[0].tmst, 1ull << 32);

    // Back from the 32-bit counter to GPS time: the device's only slot.
    const uint64_t sinceReferenceUs = (windows[0].tmst + (1ull << 32) - counterAtReference) % (1ull << 32);
    ASSERT_EQ(0u, sinceReferenceUs % 1000);
    const uint64_t slotGpsMs = gpsMs + sinceReferenceUs / 1000;
    const uint32_t beaconTime = static_cast<uint32_t>(slotGpsMs / 1000 / 128 * 128);
    // Periodicity 7 gives a ping period of 4096, so the single slot sits 2122 + offset × 30 ms
    // into its beacon period.
    EXPECT_EQ(2122u + pingSlotOffset(beaconTime, DEV_ADDR, 4096) * 30u, slotGpsMs - uint64_t(beaconTime) * 1000);
}

TEST_F(ClassBCTest, AFrameTooLargeForThePingSlotDatarateIsNeverBooked) {
    makeClassB(0);
    setKey("lora", "pingSlotDatarate", 0);  // EU868 DR0 carries 64 bytes at most
    Lora::FrameApplicationData frame = frameOf(100);
    DatabaseTest::LogCapture log;
    EXPECT_FALSE(schedule(frame));
    // The refusal is logged with the datarate, the size and the limit.
    EXPECT_TRUE(log.contains("Plan restricts ping slot downlink on DR0 of size 100, max is 64")) << log.text();
    EXPECT_TRUE(bookedWindows().empty());
    // A refused frame keeps windowStart at 0.
    EXPECT_EQ(0u, frame.windowStart);
}

TEST_F(ClassBCTest, AClassCFrameGoesOutALeadTimeAndASecondAfterItsHandOver) {
    makeClassC();
    const uint64_t now = monotonicMs();
    gateways->findGateway(GATEWAY_A)->recordTmst(50000000, now);
    Lora::FrameApplicationData frame = frameOf(10);
    const uint64_t before = monotonicMs();
    ASSERT_TRUE(schedule(frame));
    const uint64_t after = monotonicMs();
    const std::vector<Lora::TransmitWindow> windows = bookedWindows();
    ASSERT_EQ(1u, windows.size());
    const Lora::TransmitWindow& window = windows[0];
    EXPECT_EQ(Lora::TransmitWindow::CLASS_C, window.kind);
    EXPECT_EQ(GATEWAY_A, window.gatewayEui);
    // The window opens one second after scheduling, within the time the call took.
    EXPECT_GE(window.start, before + 1000);
    EXPECT_LE(window.start, after + 1000);
    // The counter runs in microseconds from 50000000 at now, and the frame goes out a lead time
    // and a second after the window start. With start = now + 1000 this gives 50000000 + 2500 ×
    // 1000 = 52500000.
    EXPECT_EQ(50000000 + (window.start + LEAD_TIME_MS + 1000 - now) * 1000, window.tmst);
    EXPECT_EQ(window.tmst, frame.scheduledTime);
    EXPECT_EQ(window.start, frame.windowStart);
}

TEST_F(ClassBCTest, AClassCFrameWithoutAFreeGatewayStaysUnbooked) {
    makeClassC();
    // Another device holds gateway A for the next seven seconds.
    Lora::TransmitWindow busy;
    busy.devAddr = 0x26000099;
    busy.gatewayEui = GATEWAY_A;
    busy.start = monotonicMs();
    busy.kind = Lora::TransmitWindow::CLASS_C;
    busy.duration = 7000;
    Lora::transmitSchedule().add(busy);
    Lora::FrameApplicationData frame = frameOf(10);
    // Gateway A is held, and the schedule ends up with the busy window alone.
    EXPECT_FALSE(schedule(frame));
    EXPECT_EQ(0u, frame.windowStart);
    EXPECT_EQ(1u, bookedWindows().size());

    // Nor is anything booked while the device's class A windows are open.
    Lora::transmitSchedule().clear();
    // A pending class A transmission blocks class C booking even with the schedule empty.
    device->setTransmitPending(true);
    EXPECT_FALSE(schedule(frame));
    EXPECT_TRUE(bookedWindows().empty());
}

TEST_F(ClassBCTest, AMulticastFrameGoesOnceThroughEverySeenGatewayAndOneLocalForwarder) {
    ASSERT_TRUE(device->setMulticastClass(2));
    // B is listed and counts as seen. The two local forwarders share 127.0.0.1.
    listGateway(GATEWAY_B, GatewayTest::address("10.0.0.6", 1700));
    listGateway(LOCAL_ONE, GatewayTest::address("127.0.0.1", 1700));
    listGateway(LOCAL_TWO, GatewayTest::address("127.0.0.1", 1701));
    const sockaddr_in unseenAddress = GatewayTest::address("10.0.0.7", 1700);
    {
        NRV::LockGuard guard(gateways->lock());
        // UNSEEN goes straight into the list, not through listGateway, and is never served.
        gateways->add(std::make_shared<Gateway>(UNSEEN, 2, &unseenAddress));
    }
    Lora::FrameApplicationData frame = frameOf(10);
    ASSERT_TRUE(schedule(frame));
    std::set<uint64_t> served;
    for (const Lora::TransmitWindow& window : bookedWindows()) {
        EXPECT_EQ(Lora::TransmitWindow::CLASS_C, window.kind);
        served.insert(window.gatewayEui);
    }
    // Of the two local forwarders only LOCAL_ONE is used, and the unseen gateway is left out.
    EXPECT_EQ((std::set<uint64_t>{GATEWAY_A, GATEWAY_B, LOCAL_ONE}), served);
    // repeatCount records one transmission per gateway served.
    EXPECT_EQ(3, frame.repeatCount);

    // Sent once, never again.
    frame.windowStart = 0;
    // Clearing windowStart does not make the frame eligible again.
    EXPECT_FALSE(schedule(frame));
}

}  // namespace ClassBCCases
}  // namespace
