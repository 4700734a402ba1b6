// The transmit controller's queue and its ties to the device's uplinks:
// queue limits, acknowledgements, readiness and class C retries.
#include <functional>

#include "Database/NetworkStatistics.h"
#include "Device/ProfileLists.h"
#include "DownlinkTestSupport.h"

namespace DownlinkTest {
namespace {
namespace TransmitControllerCases {

using GatewayTest::takeEvents;

// Fixture helpers: generate builds a frame for gateway A under the device's transmit lock, and
// queuedIds lists the queue ids from front to back.
class TransmitControllerTest : public DownlinkFixture {
protected:
    bool generate() {
        NRV::LockGuard guard(device->transmitLock());
        return controller().GenerateDataFrame(GATEWAY_A, window());
    }
    std::vector<int32_t> queuedIds() {
        std::vector<int32_t> ids;
        for (const auto& entry : controller().queue()) ids.push_back(entry.queueId);
        return ids;
    }
};

// The queue holds two entries, so a third application downlink is refused without any event; a
// join accept still gets in at the front with id 0, pushing out the newest data entry.
TEST_F(TransmitControllerTest, FullQueueRefusesApplicationDataButMakesRoomForAJoinAccept) {
    setKey("lora", "deviceQueueSize", 2);
    const int32_t first = queueStored({1}, 2);
    const int32_t second = queueStored({2}, 2);

    Lora::FrameApplicationData third;
    third.port = 2;
    third.append(3);
    EXPECT_FALSE(device->queueDownlink(third));
    EXPECT_EQ((std::vector<int32_t>{first, second}), queuedIds());
    EXPECT_TRUE(takeEvents().empty());

    Lora::FrameApplicationData joinAccept;
    joinAccept.joinResponse = true;
    joinAccept.assign(std::vector<uint8_t>(17, 0x20).data(), 17);
    ASSERT_TRUE(device->queueDownlink(joinAccept));
    EXPECT_EQ((std::vector<int32_t>{0, first}), queuedIds());
    EXPECT_TRUE(controller().queue().front().joinResponse);
    // The evicted downlink is gone from the table and the application is told.
    EXPECT_EQ(1u, storedQueueRows());
    // The eviction deletes the stored row and sends one down_dropped event with the evicted
    // entry's id and its payload in base64.
    const auto events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(topic("down_dropped"), events[0].topic);
    EXPECT_EQ(second, parseJson(events[0].payload)["id"].asInt());
    EXPECT_EQ("Ag==", parseJson(events[0].payload)["data"].asString());
}

// Through MacLinks, a restored downlink keeps its payload, port, confirmed flag, retry maximum and
// queue id, the join accept goes in front of it, and the candidate gateway lands in bestGateways.
TEST_F(TransmitControllerTest, LinksQueueRestoredDownlinksJoinAcceptsAndCandidates) {
    MacLinks links;
    connectDownlinkSide(links);
    RestoredDownlink restored;
    const uint8_t payload[] = {5, 6};
    restored.payload.assign(payload, sizeof payload);
    restored.port = 7;
    restored.confirmed = true;
    restored.retryMax = 3;
    restored.queueId = 42;
    ASSERT_TRUE(links.queueDownlink(*device, restored));
    Lora::Frame accept;
    accept.assign(std::vector<uint8_t>(17, 0x20).data(), 17);
    ASSERT_TRUE(links.queueJoinAccept(*device, accept));
    links.addGatewayCandidate(*device, GATEWAY_B);

    ASSERT_EQ(2u, controller().queue().size());
    const Lora::FrameApplicationData& join = controller().queue().front();
    EXPECT_TRUE(join.joinResponse);
    EXPECT_EQ(17, join.length);
    const Lora::FrameApplicationData& data = controller().queue().back();
    EXPECT_EQ("0506", hex(data.data, data.length));
    EXPECT_EQ(7, data.port);
    EXPECT_TRUE(data.confirmed);
    EXPECT_EQ(3, data.retryMaximum);
    EXPECT_EQ(42, data.queueId);
    EXPECT_NE(nullptr, controller().bestGateways().find(GATEWAY_B));
}

// 242 bytes is the largest payload accepted; 243 is refused and logged.
TEST_F(TransmitControllerTest, OverlongPayloadsAreRefusedAtAnyQueueSize) {
    Lora::FrameApplicationData entry;
    entry.port = 1;
    entry.assign(std::vector<uint8_t>(243, 7).data(), 243);
    DatabaseTest::LogCapture log;
    EXPECT_FALSE(device->queueDownlink(entry));
    EXPECT_TRUE(log.contains("Cannot queue packet of 243 bytes, too long"));
    entry.length = 242;
    EXPECT_TRUE(device->queueDownlink(entry));
}

// Whatever the uplink, the in-flight frame is cleared. Only a non-repeated uplink with ACK
// completes the confirmed downlink; otherwise the entry and its row stay queued for another
// attempt.
TEST_F(TransmitControllerTest, UplinkAfterAConfirmedDownlinkCompletesOrRepeatsIt) {
    const struct Case {
        const char* name;
        uint8_t fctrl;
        bool repeat;
        bool completed;
    } cases[] = {
        {"acknowledged", Lora::FCTRL_ACK, false, true},
        {"acknowledgement in a repeated uplink", Lora::FCTRL_ACK, true, false},
        {"no acknowledgement", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case empties the queue and the stored rows, then lets gateway A hear the device so
        // generate has a gateway to use.
        device->clearDownlinkQueue();
        database->deleteQueuedDownlink(-1, DEV_EUI);
        receive({});  // gateway A heard the device
        const int32_t id = queueStored({0xAB}, 3, true);
        ASSERT_TRUE(generate());
        // A nonzero frame length shows a frame is in flight before the answer arrives.
        ASSERT_NE(0, controller().frame().length);
        takeEvents();

        Uplink answer;
        answer.fctrl = c.fctrl;
        answer.counter = 7;
        receive(answer, c.repeat);

        // Either way the frame is no longer in flight.
        EXPECT_EQ(0, controller().frame().length);
        EXPECT_EQ(0, controller().inFlightId());
        const auto events = takeEvents();
        if (c.completed) {
            // On completion, packet_ack reports the network down counter and the entry's id,
            // followed by cleared with an empty payload.
            ASSERT_EQ((std::vector<std::string>{topic("packet_ack"), topic("cleared")}), topics(events));
            EXPECT_EQ("{\"seqn\":" + std::to_string(device->getNwkDownCounter()) + ", \"id\": " + std::to_string(id) +
                          "}",
                      events[0].payload);
            EXPECT_EQ("", events[1].payload);
            EXPECT_TRUE(controller().queue().empty());
            EXPECT_EQ(0u, storedQueueRows());
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(std::vector<int32_t>{id}, queuedIds());
            EXPECT_EQ(1u, storedQueueRows());
        }
    }
}

// The join accept goes ahead of the confirmed entry already in flight, and the ACK still completes
// that entry, leaving only the join accept and deleting the confirmed row.
TEST_F(TransmitControllerTest, AcknowledgementCompletesTheEntryInFlightBehindAJoinAccept) {
    receive({});
    const int32_t confirmed = queueStored({0xAB}, 3, true);
    ASSERT_TRUE(generate());
    Lora::FrameApplicationData joinAccept;
    joinAccept.joinResponse = true;
    joinAccept.assign(std::vector<uint8_t>(17, 0x20).data(), 17);
    ASSERT_TRUE(device->queueDownlink(joinAccept));

    Uplink answer;
    answer.fctrl = Lora::FCTRL_ACK;
    answer.counter = 7;
    receive(answer);
    ASSERT_EQ(1u, controller().queue().size());
    EXPECT_TRUE(controller().queue().front().joinResponse);
    EXPECT_EQ(0u, rows("SELECT id FROM downlink_queue WHERE id = " + std::to_string(confirmed) + ";").size());
}

// Clearing the queue also resets the frame length and in-flight id, so a later ACK does not remove
// the newer confirmed entry.
TEST_F(TransmitControllerTest, ClearingTheQueueForgetsTheFrameInFlight) {
    receive({});
    queueStored({0xAB}, 3, true);
    ASSERT_TRUE(generate());
    device->clearDownlinkQueue();
    EXPECT_EQ(0, controller().frame().length);
    EXPECT_EQ(0, controller().inFlightId());

    // A downlink queued afterwards is not taken for acknowledged.
    const int32_t newer = queueStored({0xCD}, 3, true);
    Uplink answer;
    answer.fctrl = Lora::FCTRL_ACK;
    answer.counter = 7;
    receive(answer);
    EXPECT_EQ(std::vector<int32_t>{newer}, queuedIds());
}

TEST_F(TransmitControllerTest, ReadinessNamesWhatIsWaiting) {
    Uplink confirmedUplink;
    confirmedUplink.mhdr = 0x80;
    const struct Case {
        const char* name;
        std::function<void()> prepare;
        bool ready;
    } cases[] = {
        {"nothing", [] {}, false},
        {"MAC answer applied", [this] { device->setMacAnswerApplied(true); }, true},
        {"device status request", [this] { controller().macCommands().deviceStatus.enable(); }, true},
        {"queued downlink", [this] { queueStored({1}, 1); }, true},
        {"confirmed uplink", [&] { receive(confirmedUplink); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UtcTimeRecord joined;
        currentUtcTime(joined);
        // A fresh Device for each case means flags set by earlier cases start cleared; when
        // nothing is ready, the controller logs a "Nothing to transmit" line for the device.
        device = std::make_shared<Device>(DEV_ADDR, DEV_EUI, APP_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY,
                                          0, 0, 0, false, joined, "", "", "", "", "", "", "");
        c.prepare();
        DatabaseTest::LogCapture log;
        EXPECT_EQ(c.ready, controller().IsFrameReadyToTransmit());
        EXPECT_EQ(!c.ready, log.contains(std::string("ED:") + DEVICE_TEXT + "|FRAME-TX|Nothing to transmit"));
    }
}

// The class C profile with a timeout of 0 makes every check find the last attempt unanswered;
// after two bookings the entry is dropped with code 102, counted in pkts_dropped, deleted from the
// table, and the retry counter returns to 0.
TEST_F(TransmitControllerTest, UnansweredClassCDownlinkIsRetriedThenDropped) {
    NetworkProfileRow profile;
    profile.id = 3;
    profile.network_profile_id = "class-c";
    profile.device_class = "C";
    profile.class_c_timeout.setValue(0);
    {
        std::lock_guard<std::mutex> guard(networkProfileList().mutex());
        networkProfileList().list().replace(std::make_shared<NetworkProfile>(profile));
    }
    device->setNetworkProfileId("class-c");
    device->setUpCounterAndSave(5);
    // The fastest RX2 datarate keeps the back-off between attempts short.
    device->setRx2DatarateIndex(6);
    int bookings = 0;
    downlinkLinks().scheduleClassBcDownlink = [&bookings](Device&, Lora::FrameApplicationData& frame) {
        ++bookings;
        frame.windowStart = monotonicMs();
        return true;
    };
    queueStored({0x42}, 4, true, 2);
    takeEvents();
    // Resetting the statistics makes pkts_dropped count only this drop.
    resetNetworkStatistics();

    // The expiry walk's checks, with the clock moved on between them as the
    // time thread would see it.
    std::vector<GatewayTest::Event> events;
    // Up to 200 checks, 50 ms apart, run under the transmit lock until the first event appears.
    for (int tick = 0; tick < 200 && events.empty(); ++tick) {
        {
            NRV::LockGuard guard(device->transmitLock());
            controller().periodicCheck();
        }
        events = takeEvents();
        clock.advance(50);
    }
    EXPECT_EQ(2, bookings);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(topic("packet_drop"), events[0].topic);
    EXPECT_EQ("{\"code\":102,\"message\":\"Max retries exceeded for packet\"}", events[0].payload);
    EXPECT_TRUE(controller().queue().empty());
    EXPECT_EQ(0u, storedQueueRows());
    EXPECT_EQ(1u, networkStatistics().pkts_dropped);
    EXPECT_EQ(0, controller().retryCounter());

    // The shared profile list is cleared, under its mutex, so later tests do not find the class-c
    // profile.
    std::lock_guard<std::mutex> guard(networkProfileList().mutex());
    networkProfileList().list().clear();
}

}  // namespace TransmitControllerCases
}  // namespace
}  // namespace DownlinkTest
