// Building the data-down frame: header, MAC commands in FOpts or on port 0,
// the encrypted payload and the MIC.
#include <functional>

#include "DownlinkTestSupport.h"

namespace DownlinkTest {
namespace {
namespace DownlinkFrameCases {

using GatewayTest::takeEvents;

// The fields of a generated frame; the payload decrypted again.
struct Decoded {
    uint8_t mhdr = 0;
    uint32_t devAddr = 0;
    uint8_t fctrl = 0;
    // Only the low 16 bits of the down counter travel in the frame.
    uint16_t counter = 0;
    std::string options;
    int port = -1;  // -1: no FPort
    std::string payload;
    // True when the MIC recomputed with the network key matches the frame's last four bytes.
    bool micValid = false;
};

// Splits the frame as MHDR, little-endian DevAddr, FCtrl, little-endian 16-bit counter and FOpts
// whose length is FCtrl's low nibble; FPort and payload exist only if room is left before the
// 4-byte MIC. fullCounter supplies the 32-bit counter the field cannot carry. For a 13-byte frame
// with one FOpts byte, payloadAt is 10 and micAt 9, so port stays -1; frames under 12 bytes return
// the default Decoded.
Decoded decode(const Lora::Frame& frame, uint32_t fullCounter) {
    Decoded d;
    if (frame.length < 12) return d;
    d.mhdr = frame.data[0];
    d.devAddr = frame.data[1] | frame.data[2] << 8 | frame.data[3] << 16 | static_cast<uint32_t>(frame.data[4]) << 24;
    d.fctrl = frame.data[5];
    d.counter = static_cast<uint16_t>(frame.data[6] | frame.data[7] << 8);
    const std::size_t optionsLength = d.fctrl & 0x0F;
    d.options = hex(frame.data + 8, optionsLength);
    const std::size_t payloadAt = 8 + optionsLength + 1;
    const std::size_t micAt = frame.length - 4u;
    if (micAt >= payloadAt) {
        d.port = frame.data[payloadAt - 1];
        uint8_t plain[255];
        // Port 0 carries MAC commands and is decrypted with the network key; every other port uses
        // the application key.
        const Lora::CypherKey& key = d.port == 0 ? NETWORK_KEY : APPLICATION_KEY;
        Lora::cryptFramePayload(frame.data + payloadAt, micAt - payloadAt, key, DEV_ADDR, Lora::DIRECTION_DOWNLINK,
                                fullCounter, plain);
        d.payload = hex(plain, micAt - payloadAt);
    }
    uint8_t mic[4];
    Lora::computeDataMic(frame.data, micAt, NETWORK_KEY, DEV_ADDR, Lora::DIRECTION_DOWNLINK, fullCounter, mic);
    d.micValid = hex(mic, 4) == hex(frame.data + micAt, 4);
    return d;
}

class DownlinkFrameTest : public DownlinkFixture {
protected:
    // Each test starts with gateway A having heard the device and with no leftover events.
    void SetUp() override {
        DownlinkFixture::SetUp();
        receive({});  // gateway A heard the device's first uplink
        takeEvents();
    }
    bool generate(const Lora::TransmitWindow& w = window()) {
        NRV::LockGuard guard(device->transmitLock());
        return controller().GenerateDataFrame(GATEWAY_A, w);
    }
    Decoded generated(const Lora::TransmitWindow& w = window()) {
        EXPECT_TRUE(generate(w));
        // Reads the counter after generating: generation raises it by one and the frame uses the
        // raised value.
        return decode(controller().frame(), device->getNwkDownCounter());
    }
    MacCommandControllers& commands() { return controller().macCommands(); }
};

TEST_F(DownlinkFrameTest, FrameCarriesCounterPortAndEncryptedPayload) {
    queueStored({1, 2, 3}, 10, true);
    const uint32_t counterBefore = device->getNwkDownCounter();
    const Decoded frame = generated();

    EXPECT_EQ(0xA0, frame.mhdr);
    EXPECT_EQ(DEV_ADDR, frame.devAddr);
    EXPECT_EQ(counterBefore + 1, device->getNwkDownCounter());
    EXPECT_EQ(static_cast<uint16_t>(counterBefore + 1), frame.counter);
    EXPECT_EQ(10, frame.port);
    EXPECT_EQ("010203", frame.payload);
    EXPECT_TRUE(frame.micValid);
    // The sent entry is marked in flight, and payloadText is the Base64 of the bytes 01 02 03.
    EXPECT_EQ(controller().queue().front().queueId, controller().inFlightId());
    EXPECT_EQ("AQID", controller().payloadText());
}

TEST_F(DownlinkFrameTest, MacCommandsGoIntoFOptsOrOnPortZero) {
    const struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* options;
        int port;
        const char* payload;
    } cases[] = {
        {"nothing queued: commands are the payload", [this] { commands().deviceStatus.enable(); }, "", 0, "06"},
        {"application payload: commands in FOpts",
         [this] {
             queueStored({0xAA}, 10);
             commands().linkCheck.recordReception(1, 125, 7, -50);  // margin 2.5 dB
         },
         "020201", 10, "aa"},
        {"MAC downlink: commands after the queued ones",
         [this] {
             queueStored({0x06}, 0);
             commands().linkCheck.recordReception(2, 125, 7, -50);
         },
         "", 0, "06020201"},
        {"nothing to send: no FPort", [] {}, "", -1, ""},
    };
    // Each case starts from an empty queue with a transmit pending, so only its own prepare
    // decides what goes out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->clearDownlinkQueue();
        device->setTransmitPending(true);
        c.prepare();
        const Decoded frame = generated();
        EXPECT_EQ(c.options, frame.options);
        EXPECT_EQ(c.port, frame.port);
        EXPECT_EQ(c.payload, frame.payload);
        EXPECT_TRUE(frame.micValid);
    }
}

TEST_F(DownlinkFrameTest, FOptsStayWithinTheirRoom) {
    // An SF7 uplink: RX1 has room for the longest payload.
    Uplink fast;
    fast.counter = 2;
    fast.datarate = {125, 7};
    receive(fast);
    const struct Case {
        std::size_t payload;
        std::size_t room;
    } cases[] = {{1, 15}, {235, 7}, {242, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        device->clearDownlinkQueue();
        device->setTransmitPending(true);
        queueStored(std::vector<uint8_t>(c.payload, 0x55), 3);
        for (OptionController* command : commands().all()) command->enable();
        commands().linkCheck.recordReception(1, 125, 7, 0);
        const Decoded frame = generated();
        // options is hex, two characters per byte; the 0x55 payload must come through whole in
        // every case.
        EXPECT_EQ(c.room, frame.options.size() / 2);
        EXPECT_EQ(std::string(c.payload * 2, '5'), frame.payload);
    }
}

TEST_F(DownlinkFrameTest, FramePendingFollowsTheQueue) {
    for (std::size_t queued : {1u, 3u}) {
        SCOPED_TRACE(queued);
        device->clearDownlinkQueue();
        for (std::size_t i = 0; i < queued; ++i) queueStored({static_cast<uint8_t>(i)}, 2);
        const Decoded frame = generated();
        // FCtrl bit 0x10 is set only while more than the entry being sent is queued: one queued
        // leaves it clear, three set it.
        EXPECT_EQ(queued > 1, (frame.fctrl & 0x10) != 0);
    }
}

TEST_F(DownlinkFrameTest, AnswerCarriesTheAcknowledgementOfAConfirmedUplink) {
    Uplink confirmed;
    confirmed.mhdr = 0x80;
    confirmed.counter = 2;
    receive(confirmed);
    // The ACK bit 0x20 answers the confirmed uplink once: generating clears the pending
    // acknowledgement, so the next frame goes without it.
    EXPECT_NE(0, generated().fctrl & 0x20);
    EXPECT_FALSE(controller().isAcknowledgementPending());
    EXPECT_EQ(0, generated().fctrl & 0x20);
}

TEST_F(DownlinkFrameTest, NoMacCommandsInPingSlotsOrClassCWindows) {
    for (uint8_t kind : {Lora::TransmitWindow::PING_SLOT, Lora::TransmitWindow::CLASS_C}) {
        SCOPED_TRACE(static_cast<int>(kind));
        device->clearDownlinkQueue();
        // No transmit pending; commands enabled here must stay pending for a later window instead
        // of riding in these frames.
        device->setTransmitPending(false);
        queueStored({0x77}, 4);
        commands().deviceStatus.enable();
        const Decoded frame = generated(window(kind));
        EXPECT_EQ("", frame.options);
        EXPECT_EQ("77", frame.payload);
        EXPECT_TRUE(commands().deviceStatus.isPending());
    }
}

TEST_F(DownlinkFrameTest, PayloadTooLargeForTheWindowIsDroppedAndTheFrameStillGoes) {
    // 60 bytes exceed the 51 bytes RX2 allows at DR0, so the entry leaves queue and table with a
    // down_dropped event giving its id and size, and the frame still goes with only the commands:
    // 8 header bytes, 1 FOpts byte and the 4-byte MIC make 13, with no FPort and nothing in
    // flight.
    const int32_t id = queueStored(std::vector<uint8_t>(60, 0x11), 5);
    device->setTransmitPending(true);
    commands().deviceStatus.enable();
    takeEvents();
    DatabaseTest::LogCapture log;

    // RX2 runs at DR0: 51 bytes of room.
    const Decoded frame = generated(window(Lora::TransmitWindow::RX2));
    EXPECT_TRUE(log.contains("|PACKET-TX|Downlink payload would not fit in max packet size at this datarate"));
    EXPECT_EQ("06", frame.options);
    EXPECT_EQ(-1, frame.port);
    EXPECT_EQ(12u + 1u, controller().frame().length);
    EXPECT_TRUE(frame.micValid);
    EXPECT_EQ(0, controller().inFlightId());

    EXPECT_TRUE(controller().queue().empty());
    EXPECT_EQ(0u, storedQueueRows());
    const auto events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(topic("down_dropped"), events[0].topic);
    EXPECT_EQ(id, parseJson(events[0].payload)["id"].asInt());
    EXPECT_EQ(60, parseJson(events[0].payload)["data_size"].asInt());
}

TEST_F(DownlinkFrameTest, ConflictingWindowGivesUpTheAttemptAndKeepsTheCommands) {
    queueStored({0x01}, 2);
    device->setTransmitPending(true);
    commands().deviceStatus.enable();
    // A copy of this window for another address, moved slightly later, is booked first, so the
    // attempt fails before anything is built and both the queue entry and the pending command
    // survive.
    Lora::TransmitWindow booked = window();
    booked.devAddr = 0x26000001;
    booked.start += 10;
    booked.tmst += 10000;
    Lora::transmitSchedule().add(booked);

    EXPECT_FALSE(generate());
    EXPECT_EQ(0, controller().frame().length);
    EXPECT_EQ(1u, controller().queue().size());
    EXPECT_TRUE(commands().deviceStatus.isPending());
}

TEST_F(DownlinkFrameTest, UnknownGatewayBuildsNothing) {
    queueStored({0x01}, 2);
    const uint32_t counter = device->getNwkDownCounter();
    // Zero, all ones, and gateway B, which did not hear the device in SetUp, are each refused
    // before the down counter moves or any frame is written.
    for (uint64_t gateway : {uint64_t(0), ~uint64_t(0), GATEWAY_B}) {
        DatabaseTest::LogCapture log;
        NRV::LockGuard guard(device->transmitLock());
        EXPECT_FALSE(controller().GenerateDataFrame(gateway, window()));
        EXPECT_TRUE(log.contains("|FRAME-TX|GenerateDataFrame called with empty or invalid gateway address"));
    }
    EXPECT_EQ(counter, device->getNwkDownCounter());
    EXPECT_EQ(0, controller().frame().length);
}

}  // namespace DownlinkFrameCases
}  // namespace
}  // namespace DownlinkTest
