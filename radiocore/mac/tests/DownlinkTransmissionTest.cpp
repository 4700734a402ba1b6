// Sending a downlink: the datagram, the packet history, the events for the
// applications, the cloud report, and what becomes of the queue entry.
#include <functional>

#include "Database/NetworkStatistics.h"
#include "DownlinkTestSupport.h"
#include "Forwarder/MessageProtocol.h"

namespace DownlinkTest {
namespace {
namespace DownlinkTransmissionCases {

using GatewayTest::takeEvents;

// Application EUI followed by device EUI. Application-level events use this prefix, and the
// per-port copy adds the port after it.
const std::string APPLICATION_PREFIX = "lora/00-80-00-00-a0-00-00-02/00-80-00-00-a0-00-12-34";

class DownlinkTransmissionTest : public DownlinkFixture {
protected:
    void SetUp() override {
        DownlinkFixture::SetUp();
        receive({});  // gateway A heard the device
        // Marks a downlink as due, so that transmitIfReady acts on the next window.
        device->setTransmitPending(true);
        takeEvents();
        // The uplink's events and counters are discarded so that the totals checked at the end
        // count only transmissions.
        resetNetworkStatistics();
    }
    // By default the first-window answer through gateway A, sent under the device's transmit lock.
    void transmit(const Lora::TransmitWindow& w = window()) {
        NRV::LockGuard guard(device->transmitLock());
        device->transmitIfReady(GATEWAY_A, w);
    }
    std::size_t packetRows() { return rows("SELECT id FROM downlink_packets;").size(); }
    MacCommandControllers& commands() { return controller().macCommands(); }
};

TEST_F(DownlinkTransmissionTest, SentDownlinkIsAnnouncedAndLeavesTheQueueUnlessConfirmed) {
    // `prepare` returns the queue id the event must carry, or 0 when there is no stored row.
    // `opts` is the FOpts hex. `kept` means the entry stays queued awaiting an acknowledgement.
    const struct Case {
        const char* name;
        std::function<int32_t()> prepare;  // the queue id in flight
        std::vector<std::string> topics;
        int port;
        const char* opts;
        bool joinAccept;
        bool kept;
    } cases[] = {
        {"unconfirmed on port 2", [this] { return queueStored({1, 2, 3}, 2); },
         {topic("packet_sent"), APPLICATION_PREFIX + "/packet_sent", APPLICATION_PREFIX + "/2/packet_sent",
          topic("cleared")},
         2, "", false, false},
        {"confirmed", [this] { return queueStored({1, 2, 3}, 2, true); },
         {topic("packet_sent"), APPLICATION_PREFIX + "/packet_sent", APPLICATION_PREFIX + "/2/packet_sent"},
         2, "", false, true},
        {"device status request alone",
         [this] {
             // A status request is the only content, so it goes out in FOpts as command 06 with
             // port 0 and no stored row.
             commands().deviceStatus.enable();
             return 0;
         },
         {topic("packet_sent"), APPLICATION_PREFIX + "/packet_sent", APPLICATION_PREFIX + "/0/packet_sent",
          topic("mac_sent"), topic("cleared")},
         0, "06", false, false},
        {"join accept",
         [this] {
             Lora::FrameApplicationData accept;
             accept.joinResponse = true;
             accept.assign(std::vector<uint8_t>(17, 0x5A).data(), 17);
             // Queued directly on the device with no database row, so the event's id is 0.
             device->queueDownlink(accept);
             return 0;
         },
         {topic("packet_sent"), APPLICATION_PREFIX + "/packet_sent", APPLICATION_PREFIX + "/0/packet_sent"},
         0, "", true, false},
    };
    // Cloud reporting is on, so each case except the join accept also files one cloud request.
    setKey("network", "kelpEnabled", true);
    setKey("network", "kelpPacketMetadata", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->clearDownlinkQueue();
        // Each case starts with empty in-memory and stored queues and empty recorders. Packet rows
        // are not cleared, so their count is taken first.
        database->deleteQueuedDownlink(-1, DEV_EUI);
        datagrams.clear();
        cloudRequests.clear();
        const std::size_t packetsBefore = packetRows();
        const int32_t id = c.prepare();

        transmit();
        ASSERT_EQ(1u, datagrams.size());
        EXPECT_EQ("10.0.0.5:1700", peerText(datagrams[0].to));
        EXPECT_EQ(packetsBefore + 1, packetRows());
        const auto events = takeEvents();
        EXPECT_EQ(c.topics, topics(events));
        ASSERT_FALSE(events.empty());
        // The first event is the device-level packet_sent; its data must match the datagram's txpk
        // data.
        const Json::Value sent = parseJson(events[0].payload);
        const Json::Value& txpk = datagrams[0].json["txpk"];
        EXPECT_EQ(txpk["data"], sent["data"]);
        EXPECT_EQ(c.port, sent["port"].asInt());
        EXPECT_EQ(c.opts, sent["opts"].asString());
        EXPECT_EQ(id, sent["id"].asInt());
        EXPECT_EQ(DEVICE_TEXT, sent["deveui"].asString());
        EXPECT_EQ("00-80-00-00-00-a0-00-01", sent["gweui"].asString());
        EXPECT_EQ(device->getNwkDownCounter(), sent["seqn"].asUInt());
        // Eight hex characters are the four MIC bytes.
        EXPECT_EQ(8u, sent["mic"].asString().size());
        // Sixteen hex characters are the eight header bytes: MHDR, DevAddr, FCtrl and FCnt. A join
        // accept reports none.
        EXPECT_EQ(c.joinAccept ? 0u : 16u, sent["mhdr"].asString().size());
        for (const auto& event : events) {
            if (event.topic.find("packet_sent") != std::string::npos) {
                EXPECT_EQ(events[0].payload, event.payload);
            }
        }
        if (const auto* mac = findEvent(events, topic("mac_sent"))) {
            EXPECT_EQ(c.opts, parseJson(mac->payload)["opts"].asString());
        }
        // A join accept files no cloud report.
        EXPECT_EQ(c.joinAccept ? 0u : 1u, cloudRequests.size());

        // Only the confirmed downlink stays queued, with its frame kept for a retry and its stored
        // row left in place.
        EXPECT_EQ(c.kept, !controller().queue().empty());
        EXPECT_EQ(c.kept && id != 0 ? 1u : 0u, storedQueueRows());
        EXPECT_EQ(c.kept, controller().frame().length != 0);
        {
            NRV::LockGuard guard(device->transmitLock());
            // Drops the kept frame so that it cannot carry over into the next case.
            controller().unscheduleFrame();
        }
        device->setTransmitPending(true);
    }
    const auto gateway = gateways->findGateway(GATEWAY_A);
    // Four cases gave four downlinks, all in the first window. Only the confirmed case asked for
    // an acknowledgement.
    EXPECT_EQ(4u, gateway->counters.downlinks);
    EXPECT_EQ(1u, gateway->counters.downlinks_ack_requested);
    EXPECT_EQ(4u, networkStatistics().tx_1st_wnd);
    EXPECT_EQ(4u, controller().sentCounts().rx1);
}

TEST_F(DownlinkTransmissionTest, RefusedOrUnsentFrameIsNeitherRecordedNorAnnounced) {
    // Switched back on so that the budget decides whether the window can be used.
    setKey("test", "disableDutyCycle", false);
    const auto gateway = gateways->findGateway(GATEWAY_A);
    // 10 s at 1 % earn band 1 (868.1 MHz) 100 ms of air time.
    gateway->refreshDutyCycle(1000);
    gateway->refreshDutyCycle(11000);
    // 10000 ms at a divisor of 100 earns 100 ms.
    ASSERT_EQ(100u, gateway->bandBudget(1));

    const struct Case {
        const char* name;
        uint32_t duration;
        bool sendSucceeds;
        const char* log;
    } cases[] = {
        {"duty cycle exhausted", 120, true, "|DUTY-CYCLE|Message could not be transmitted, duty-cycle limit reached"},
        {"datagram not sent", 20, false, "|UDP-TX|Downlink datagram not sent"},
    };
    const int32_t id = queueStored({9}, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case is refused for air time (120 > 100). The second fits (20 ms) but its send
        // reports failure.
        sendSucceeds = c.sendSucceeds;
        commands().deviceStatus.enable();
        device->setTransmitPending(true);
        DatabaseTest::LogCapture log;
        transmit(window(Lora::TransmitWindow::RX1, c.duration));

        EXPECT_TRUE(log.contains(c.log)) << log.text();
        EXPECT_EQ(0u, packetRows());
        EXPECT_TRUE(takeEvents().empty());
        // Neither outcome charges the band: the budget is unchanged and no downlink is counted.
        EXPECT_EQ(100u, gateway->bandBudget(1));
        EXPECT_EQ(0u, gateway->counters.downlinks);
        // The downlink and the command wait for the next window.
        ASSERT_EQ(1u, controller().queue().size());
        EXPECT_EQ(id, controller().queue().front().queueId);
        EXPECT_EQ(1u, storedQueueRows());
        // The built frame is dropped, while the queue entry and the pending command stay for the
        // next window.
        EXPECT_EQ(0, controller().frame().length);
        EXPECT_TRUE(commands().deviceStatus.isPending());
    }

    sendSucceeds = true;
    device->setTransmitPending(true);
    // With a working send, the same 20 ms window is recorded and charged to band 1.
    transmit(window(Lora::TransmitWindow::RX1, 20));
    EXPECT_EQ(1u, packetRows());
    EXPECT_LT(gateway->bandBudget(1), 100u);
}

TEST_F(DownlinkTransmissionTest, CloudReportCarriesThePayloadOnlyWhenAsked) {
    setKey("network", "kelpEnabled", true);
    setKey("network", "kelpPacketMetadata", true);
    for (bool payload : {true, false}) {
        SCOPED_TRACE(payload);
        // Only the data attribute depends on this key; the metadata report is filed either way.
        setKey("network", "kelpPacketPayloadData", payload);
        cloudRequests.clear();
        queueStored({1, 2, 3}, 2);
        device->setTransmitPending(true);
        transmit();
        ASSERT_EQ(1u, cloudRequests.size());
        const Json::Value& report = cloudRequests[0];
        EXPECT_EQ("m1/gateways/00-80-00-00-00-a0-00-01/downlink_packets", report["path"].asString());
        const Json::Value& attributes = report["request"]["data"]["attributes"];
        EXPECT_EQ("downlink_packets", report["request"]["data"]["type"].asString());
        EXPECT_EQ("SN-42", attributes["brisal_serial"].asString());
        EXPECT_EQ("1.0", attributes["protocol_version"].asString());
        EXPECT_EQ(4, attributes["size"].asInt());  // FPort and three payload bytes
        EXPECT_FALSE(attributes.isMember("ipol"));
        EXPECT_FALSE(attributes.isMember("ncrc"));
        EXPECT_EQ(payload, attributes.isMember("data"));
        if (payload) {
            // The base64 form of the three payload bytes 01 02 03, without the FPort counted in
            // `size`.
            EXPECT_EQ("AQID", attributes["data"].asString());
        }
    }
}

TEST_F(DownlinkTransmissionTest, NothingIsSentWithoutAPullAddressOrAsSecondary) {
    queueStored({1}, 2);
    Uplink heardByB;
    heardByB.gateway = GATEWAY_B;
    heardByB.counter = 2;
    // An uplink heard by B makes B the gateway a downlink would go through.
    receive(heardByB);
    device->setTransmitPending(true);
    {
        DatabaseTest::LogCapture log;
        NRV::LockGuard guard(device->transmitLock());
        Lora::TransmitWindow onB = window();
        onB.gatewayEui = GATEWAY_B;
        // B has no pull address in this fixture, so the downlink is refused with a log line.
        device->transmitIfReady(GATEWAY_B, onB);
        EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-00-02| Pull port unknown, cannot transmit"));
    }
    // A process that is not the active primary sends nothing, even through gateway A. The entry
    // stays queued.
    downlinkLinks().isActivePrimary = [] { return false; };
    transmit();
    EXPECT_TRUE(datagrams.empty());
    EXPECT_EQ(1u, controller().queue().size());
}

}  // namespace DownlinkTransmissionCases
}  // namespace
}  // namespace DownlinkTest
