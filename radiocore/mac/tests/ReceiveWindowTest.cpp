// The class A receive-window choice after an uplink: which window is booked,
// on which gateway, when, for how long and with what priority.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Database/NetworkStatistics.h"
#include "Device/ReceiveWindows.h"
#include "DownlinkTestSupport.h"
#include "Lora/SubBandChannelPlans.h"
#include "Lora/TimeOnAir.h"
#include "SchedulingTestSupport.h"

namespace {
namespace ReceiveWindowCases {

using DownlinkTest::DEV_ADDR;
using DownlinkTest::GATEWAY_A;
using DownlinkTest::Uplink;
using SchedulingTest::bookedWindows;
using Window = Lora::FrameApplicationData::Window;

constexpr uint8_t CONFIRMED_UP = 0x80;
// Stands in the kind columns for "no window booked". Booked kinds are 1 for RX1 and 2 for RX2, so
// 0 never matches a real booking.
constexpr int NONE = 0;

class ReceiveWindowTest : public DownlinkTest::DownlinkFixture {
protected:
    // Each test gets DownlinkFixture's device and controller. It then points the global plan at
    // the fixture's own plan, so the datarates and limits a case writes into plan steer the
    // choice.
    void SetUp() override {
        DownlinkFixture::SetUp();
        Lora::currentChannelPlan = &plan;
    }

    // An uplink as the uplink path hands it over: the per-uplink update,
    // then the window choice.
    std::vector<Lora::TransmitWindow> answer(const Uplink& uplink) {
        // The frame is kept in the fixture so a test can read reception.receivedAt after the call.
        uplinkFrame = DownlinkTest::makeUplink(uplink);
        // The transmit lock stays held for both the per-uplink update and the window choice.
        NRV::LockGuard guard(device->transmitLock());
        // The flag is set first so that cases can check whether the choice cleared it: only
        // dropped cases expect it to be false afterwards.
        device->setTransmitPending(true);
        controller().NewFrame(*uplinkFrame, false);
        openReceiveWindows(*device, *uplinkFrame);
        return bookedWindows();
    }

    void queuePayload(std::size_t size, uint8_t receiveWindow = Window::ANY_WINDOW) {
        Lora::FrameApplicationData entry;
        // The bytes count up from 0. The cast wraps them past 255, so a 300-byte payload repeats
        // 0..255 and then 0..43.
        for (std::size_t i = 0; i < size; ++i) entry.append(static_cast<uint8_t>(i));
        entry.port = 2;
        entry.receiveWindow = receiveWindow;
        // A fatal assertion in a void helper only returns from the helper, so the calling test
        // keeps running after a refused queue.
        ASSERT_TRUE(device->queueDownlink(entry));
    }

    // Undoes everything a table row can change: the schedule, the queue, a pending RxTimingSetup,
    // both disable switches, the statistics and stale gateway events. Counters like pkts_dropped
    // then count only the current row. The plan's fields are not reset; each row writes all four.
    void startAfresh() {
        Lora::transmitSchedule().clear();
        NRV::LockGuard guard(device->transmitLock());
        controller().clearQueue();
        controller().macCommands().rxTimingSetup.disable();
        setKey("test", "disableRxWindow1", false);
        setKey("test", "disableRxWindow2", false);
        resetNetworkStatistics();
        GatewayTest::takeEvents();
    }

    // Takes, and so clears, every pending gateway event. A drop event must carry the code 101
    // message. A second call within the same row would always see no drop.
    bool packetDropPublished() {
        const auto events = GatewayTest::takeEvents();
        const GatewayTest::Event* drop = DownlinkTest::findEvent(events, DownlinkTest::topic("packet_drop"));
        if (drop != nullptr) {
            EXPECT_EQ(R"({"code":101,"message":"Downlink ACK could not be scheduled"})", drop->payload);
        }
        return drop != nullptr;
    }

    // The tests write rx1Datarate, rx2Datarate, rx1Limit and rx2Limit into this plan directly.
    SchedulingTest::WindowPlan plan;
    std::unique_ptr<Lora::ReceivedFrame> uplinkFrame;
};

// The rows show the rules. The window with the higher datarate wins, with RX1 on a tie. A pending
// RxTimingSetup keeps RX1. A window named by the downlink wins. A payload that fits only one
// window's limit goes there. Priority is 1 with nothing to send and an unconfirmed uplink, else 0.
TEST_F(ReceiveWindowTest, TheChoiceFollowsDataratesRequestsTestSwitchesAndPayloadLimits) {
    const struct {
        const char* name;
        uint8_t rx1Datarate;
        uint8_t rx2Datarate;
        uint8_t rx1Limit;
        uint8_t rx2Limit;
        int queued;  // payload bytes of a queued downlink; -1 for none
        uint8_t receiveWindow;
        bool confirmed;
        bool rxTimingPending;
        bool disableRx1;
        bool disableRx2;
        int kind;  // of the booked window; NONE for no booking
        int priority;
        bool dropped;
    } cases[] = {
        {"empty queue, RX1 faster", 5, 0, 255, 255, -1, Window::ANY_WINDOW, false, false, false, false, 1, 1, false},
        {"RX2 faster", 0, 3, 255, 255, -1, Window::ANY_WINDOW, false, false, false, false, 2, 1, false},
        {"equal datarates", 3, 3, 255, 255, -1, Window::ANY_WINDOW, false, false, false, false, 1, 1, false},
        {"pending RxTimingSetup keeps RX1", 0, 3, 255, 255, -1, Window::ANY_WINDOW, false, true, false, false, 1, 1,
         false},
        {"confirmed uplink", 5, 0, 255, 255, -1, Window::ANY_WINDOW, true, false, false, false, 1, 0, false},
        {"queued downlink", 5, 0, 255, 255, 10, Window::ANY_WINDOW, false, false, false, false, 1, 0, false},
        {"downlink asks for RX1", 0, 3, 255, 255, 10, Window::RX1_ONLY, false, false, false, false, 1, 0, false},
        {"downlink asks for RX2", 5, 0, 255, 255, 10, Window::RX2_ONLY, false, false, false, false, 2, 0, false},
        {"RX1 disabled", 5, 0, 255, 255, -1, Window::ANY_WINDOW, false, false, true, false, 2, 1, false},
        {"RX2 asked for but disabled, confirmed", 5, 0, 255, 255, 10, Window::RX2_ONLY, true, false, false, true,
         NONE, 0, true},
        {"RX2 asked for but disabled, unconfirmed", 5, 0, 255, 255, 10, Window::RX2_ONLY, false, false, false, true,
         NONE, 0, false},
        {"both disabled, confirmed", 5, 0, 255, 255, -1, Window::ANY_WINDOW, true, false, true, true, NONE, 0, true},
        {"only RX2 fits 253 bytes", 5, 0, 51, 253, 240, Window::ANY_WINDOW, false, false, false, false, 2, 0, false},
        {"only RX1 fits", 0, 5, 253, 51, 240, Window::ANY_WINDOW, false, false, false, false, 1, 0, false},
        {"fits neither: a blank downlink goes first", 5, 0, 51, 51, 240, Window::ANY_WINDOW, false, false, false,
         false, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, the previous row's queue and counters would leak into this row.
        startAfresh();
        plan.rx1Datarate = c.rx1Datarate;
        plan.rx2Datarate = c.rx2Datarate;
        plan.rx1Limit = c.rx1Limit;
        plan.rx2Limit = c.rx2Limit;
        // -1 means nothing queued, while 0 would queue an empty payload on port 2.
        if (c.queued >= 0) queuePayload(static_cast<std::size_t>(c.queued), c.receiveWindow);
        if (c.rxTimingPending) controller().macCommands().rxTimingSetup.enable();
        setKey("test", "disableRxWindow1", c.disableRx1);
        setKey("test", "disableRxWindow2", c.disableRx2);
        Uplink uplink;
        if (c.confirmed) uplink.mhdr = CONFIRMED_UP;

        const std::vector<Lora::TransmitWindow> windows = answer(uplink);
        // Only a confirmed uplink that gets no booking is published as a drop. The unconfirmed
        // RX2-disabled row books nothing, yet it publishes no drop and keeps the flag set.
        EXPECT_EQ(c.dropped, packetDropPublished());
        EXPECT_EQ(c.dropped ? 1u : 0u, networkStatistics().pkts_dropped);
        EXPECT_EQ(!c.dropped, device->isTransmitPending());
        if (c.kind == NONE) {
            EXPECT_TRUE(windows.empty());
            continue;
        }
        ASSERT_EQ(1u, windows.size());
        const Lora::TransmitWindow& window = windows[0];
        EXPECT_EQ(c.kind, window.kind);
        EXPECT_EQ(c.priority, window.priority);
        EXPECT_EQ(DEV_ADDR, window.devAddr);
        EXPECT_EQ(GATEWAY_A, window.gatewayEui);
        // Example: "only RX2 fits" takes rx2Datarate 0 and 240 bytes plus DOWNLINK_FRAME_OVERHEAD,
        // and the booked duration must equal that padded time on air.
        const uint8_t datarate = c.kind == 1 ? c.rx1Datarate : c.rx2Datarate;
        const uint32_t size = static_cast<uint32_t>(c.queued < 0 ? 0 : c.queued) + DOWNLINK_FRAME_OVERHEAD;
        const Lora::DatarateSpec radio = plan.getDatarateParameters(datarate);
        EXPECT_EQ(Lora::computeTimeOnAirPadded(radio.spreadingFactor, size, radio.bandwidth), window.duration);
        // Exactly one of the two per-window counters is raised for a booking, chosen by the window
        // kind.
        EXPECT_EQ(1u, c.kind == 1 ? networkStatistics().pkts_1st_wnd : networkStatistics().pkts_2nd_wnd);
        if (c.queued >= 0) {
            // The queue head records the start of the window it was booked into. In the "fits
            // neither" row that head is the blank entry.
            EXPECT_EQ(window.start, controller().queue().front().windowStart);
        }
    }
}

TEST_F(ReceiveWindowTest, ADownlinkThatFitsNeitherWindowWaitsBehindABlankOne) {
    // Both limits are 51, so the 240-byte payload fits neither window.
    plan.rx1Limit = 51;
    plan.rx2Limit = 51;
    queuePayload(240);
    answer(Uplink());
    const auto& queue = controller().queue();
    ASSERT_EQ(2u, queue.size());
    // The controller puts an empty, unconfirmed port-1 entry with no retries ahead of the payload,
    // and the 240-byte entry stays queued behind it.
    EXPECT_EQ(0u, queue.front().length);
    EXPECT_EQ(1, queue.front().port);
    EXPECT_FALSE(queue.front().confirmed);
    EXPECT_FALSE(queue.front().joinResponse);
    EXPECT_EQ(0, queue.front().retryMaximum);
    EXPECT_EQ(240u, queue.back().length);
}

TEST_F(ReceiveWindowTest, AJoinAcceptLeftAtTheHeadIsDroppedBeforeTheFrameIsSized) {
    Lora::FrameApplicationData accept;
    // 17 bytes marked as a join response.
    for (int i = 0; i < 17; ++i) accept.append(static_cast<uint8_t>(0x20 + i));
    accept.joinResponse = true;
    ASSERT_TRUE(device->queueDownlink(accept));
    const std::vector<Lora::TransmitWindow> windows = answer(Uplink());
    // The accept is gone from the queue without being booked, and the booking matches the
    // empty-queue row of the table.
    EXPECT_TRUE(controller().queue().empty());
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(1, windows[0].priority);  // nothing left to send but the empty poll
}

TEST_F(ReceiveWindowTest, WindowTimesFollowTheReceptionAndRx2IsOneSecondLater) {
    // A session past its first downlink keeps the RX1 delay it was given.
    device->setNwkDownCounterAndSave(5);
    device->setRx1Delay(3);
    Uplink uplink;
    // The gateway counter of the uplink is 7000000. RX1 expects 8000000 (plus 1000000) and RX2
    // expects 9000000 (plus 2000000), whatever the session delay.
    uplink.tmst = 7000000;
    std::vector<Lora::TransmitWindow> windows = answer(uplink);
    ASSERT_EQ(1u, windows.size());
    const uint64_t received = uplinkFrame->reception.receivedAt;
    // The session's RX1 delay moves the hand-over; the gateway time follows
    // the configured one.
    EXPECT_EQ(received - 500 + 3000, windows[0].start);
    EXPECT_EQ(8000000u, windows[0].tmst);

    // startAfresh leaves the session's RX1 delay alone, so the 3000 still applies when RX1 is
    // switched off and RX2 is booked.
    startAfresh();
    setKey("test", "disableRxWindow1", true);
    windows = answer(uplink);
    ASSERT_EQ(1u, windows.size());
    EXPECT_EQ(uplinkFrame->reception.receivedAt - 500 + 3000 + 1000, windows[0].start);
    EXPECT_EQ(9000000u, windows[0].tmst);
}

TEST_F(ReceiveWindowTest, AConfirmedUplinkThatNoGatewayCanAnswerIsAnnouncedAsDropped) {
    Uplink uplink;
    uplink.gateway = GatewayTest::GATEWAY_C;  // not listed: it cannot send
    uplink.mhdr = CONFIRMED_UP;
    // A confirmed uplink heard only by a gateway that cannot send is published as a drop and
    // clears the pending flag.
    EXPECT_TRUE(answer(uplink).empty());
    EXPECT_TRUE(packetDropPublished());
    EXPECT_FALSE(device->isTransmitPending());

    startAfresh();
    uplink.mhdr = 0x40;
    // The same unanswerable uplink, unconfirmed, books nothing and publishes no drop.
    EXPECT_TRUE(answer(uplink).empty());
    EXPECT_FALSE(packetDropPublished());
}

// A US915 server that hears an uplink outside its plan (868.1 MHz) would
// answer it in RX1 on 1075.1 MHz: no region has that channel, so the window
// is not used, and the downlink goes in RX2 where that is a channel of the
// plan.
TEST_F(ReceiveWindowTest, AWindowOutsideThePlansDownlinkChannelsIsNotUsed) {
    Lora::ChannelPlan_US915 us915(Lora::ChannelPlanSettings{});
    Lora::currentChannelPlan = &us915;
    const struct {
        const char* name;
        uint32_t uplinkFrequency;
        uint32_t rx2Frequency;
        int kind;  // of the booked window; NONE for no booking
        const char* log;  // expected in the log, or nullptr for no refusal
    } cases[] = {
        {"uplink on channel 0: RX1 on 923.3 MHz", 902300000, 923300000, 1, nullptr},
        {"uplink outside the plan: RX2", 868100000, 923300000, 2,
         "|SCHED-FAIL|RX1 on 1075100000 Hz is outside the plan's downlink channels, not sent"},
        {"RX2 outside the plan too: nothing, and the acknowledgement is dropped", 868100000, 869525000, NONE,
         "|SCHED-FAIL|RX2 on 869525000 Hz is outside the plan's downlink channels, not sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        setKey("lora", "rx2Frequency", c.rx2Frequency);
        // RX2 runs at datarate 8 on the frequency each row sets.
        setKey("lora", "rx2Datarate", 8);
        Uplink uplink;
        uplink.mhdr = CONFIRMED_UP;
        uplink.frequency = c.uplinkFrequency;
        // Bandwidth 125 kHz and spreading factor 7.
        uplink.datarate = {125, 7};
        DatabaseTest::LogCapture log;
        const std::vector<Lora::TransmitWindow> windows = answer(uplink);
        // A refused window must leave its SCHED-FAIL line. The accepted row must log no SCHED-FAIL
        // at all.
        if (c.log != nullptr) EXPECT_TRUE(log.contains(c.log)) << log.text();
        else EXPECT_FALSE(log.contains("SCHED-FAIL")) << log.text();
        // The uplinks here are confirmed, so only the row with no usable window publishes a drop.
        EXPECT_EQ(c.kind == NONE, packetDropPublished());
        if (c.kind == NONE) {
            EXPECT_TRUE(windows.empty());
            continue;
        }
        ASSERT_EQ(1u, windows.size());
        EXPECT_EQ(c.kind, windows[0].kind);
    }
    Lora::currentChannelPlan = &plan;
}

}  // namespace ReceiveWindowCases
}  // namespace
