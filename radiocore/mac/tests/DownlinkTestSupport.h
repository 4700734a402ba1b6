/*
 * Each downlink test runs on DownlinkFixture. SetUp builds on the gateway fixture, makes an
 * in-memory device list current, stores one device and gives gateway A a pull address. It then
 * replaces the pull-response link, so each datagram is parsed and recorded in `datagrams`, and the
 * send reports `sendSucceeds`. Tests drive the device through receive(), which passes a makeUplink
 * frame to the transmit controller under the device's transmit lock. They queue downlinks through
 * queueStored(), which writes a database row and an in-memory entry with the same id. window()
 * builds the window that transmitIfReady answers in. TearDown undoes the link and the current list
 * before the base fixture goes.
 */
#pragma once
// Shared pieces of the downlink tests: on top of the gateway fixture (real
// database, EU868 plan, gateway list, transmit schedule, cloud recorder) a
// device list with one stored device whose uplinks gateway A heard, a
// recorder of the PULL_RESP datagrams, and builders of uplinks and windows.
#include <netinet/in.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "GatewayTestSupport.h"
#include "Lora/LoraCrypto.h"
#include "Util/HexText.h"

namespace DownlinkTest {

using GatewayTest::GATEWAY_A;
using GatewayTest::GATEWAY_B;
using GatewayTest::parseJson;

// Goes into every built uplink, the stored device and every window, so that frames, device and
// windows all refer to one address.
constexpr uint32_t DEV_ADDR = 0x26011BDA;
inline const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
inline const Lora::EUI APP_EUI("00-80-00-00-a0-00-00-02");
inline const Lora::CypherKey NETWORK_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
inline const Lora::CypherKey APPLICATION_KEY(std::string("000102030405060708090a0b0c0d0e0f"));
// The same EUI as DEV_EUI, as text; topic() builds the device-level event topics from it.
inline const char* const DEVICE_TEXT = "00-80-00-00-a0-00-12-34";

// One data uplink of the device as a gateway received it.
struct Uplink {
    uint8_t mhdr = 0x40;  // unconfirmed data up
    uint8_t fctrl = 0;
    uint16_t counter = 1;
    // makeUplink ORs the size of this list into the FCtrl byte, so `fctrl` must leave those low
    // bits clear.
    std::vector<uint8_t> options;  // FOpts
    uint64_t gateway = GATEWAY_A;
    uint64_t tmst = 5000000;
    int16_t snr = 50;
    int16_t rssi = -80;
    Lora::DatarateSpec datarate{125, 9};
    uint32_t frequency = 868100000;
};

inline std::unique_ptr<Lora::ReceivedFrame> makeUplink(const Uplink& uplink) {
    auto frame = std::make_unique<Lora::ReceivedFrame>();
    // Header bytes in LoRaWAN order, with the multi-byte fields little-endian. DEV_ADDR 0x26011BDA
    // becomes DA 1B 01 26, and counter 1 becomes 01 00. No FPort or payload follows the options.
    const uint8_t header[] = {uplink.mhdr,
                              static_cast<uint8_t>(DEV_ADDR),
                              static_cast<uint8_t>(DEV_ADDR >> 8),
                              static_cast<uint8_t>(DEV_ADDR >> 16),
                              static_cast<uint8_t>(DEV_ADDR >> 24),
                              static_cast<uint8_t>(uplink.fctrl | uplink.options.size()),
                              static_cast<uint8_t>(uplink.counter),
                              static_cast<uint8_t>(uplink.counter >> 8)};
    for (uint8_t byte : header) frame->append(byte);
    for (uint8_t byte : uplink.options) frame->append(byte);
    // Fixed bytes stand in the MIC position; nothing is computed from the keys.
    for (uint8_t byte : {0x11, 0x22, 0x33, 0x44}) frame->append(byte);  // MIC
    Lora::ReceivedFrame::Reception& reception = frame->reception;
    reception.gatewayEui = uplink.gateway;
    reception.tmst = uplink.tmst;
    reception.snr = uplink.snr;
    reception.rssi = uplink.rssi;
    reception.frequency = uplink.frequency;
    reception.datarate = uplink.datarate;
    reception.channel = 2;
    reception.codingRateNumerator = 4;
    reception.codingRateDenominator = 5;
    // The rxpk object the frame keeps holds only rfch 0.
    rapidjson::Document rxpk;
    rxpk.SetObject();
    rxpk.AddMember("rfch", 0, rxpk.GetAllocator());
    frame->setRxpk(rxpk);
    return frame;
}

inline std::string hex(const uint8_t* bytes, std::size_t count) { return bytesToHex(bytes, count, true); }

// Events by topic, in the order they were queued.
inline std::vector<std::string> topics(const std::vector<GatewayTest::Event>& events) {
    std::vector<std::string> result;
    for (const GatewayTest::Event& event : events) result.push_back(event.topic);
    return result;
}

// For example, topic("cleared") gives "lora/00-80-00-00-a0-00-12-34/cleared". Application-level
// topics carry the application EUI in front instead.
inline std::string topic(const std::string& event) { return std::string("lora/") + DEVICE_TEXT + "/" + event; }

// Returns the first event whose topic matches `name` exactly, or null. The pointer points into
// `events` and is valid only while that vector lives.
inline const GatewayTest::Event* findEvent(const std::vector<GatewayTest::Event>& events, const std::string& name) {
    for (const GatewayTest::Event& event : events)
        if (event.topic == name) return &event;
    return nullptr;
}

class DownlinkFixture : public GatewayTest::GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        // Transmit tests then do not depend on earned air time; a test of the budget switches it
        // back on.
        setKey("test", "disableDutyCycle", true);
        list = std::make_unique<DeviceMemoryList>(false);
        // TearDown clears this pointer before the list is freed.
        setCurrentDeviceList(list.get());
        UtcTimeRecord joined;
        currentUtcTime(joined);
        device = std::make_shared<Device>(DEV_ADDR, DEV_EUI, APP_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY,
                                          0, 0, 0, true, joined, "", "", "meter", "P-1", "SN-1", "hw1", "fw1");
        ASSERT_TRUE(list->addDevice(device, false));
        listGateway(GATEWAY_A, GatewayTest::address("10.0.0.5", 1700));
        // Starting from default links drops anything an earlier test installed; only the pull
        // response is then overridden.
        downlinkLinks() = DownlinkLinks();
        // The hook captures `this`, so TearDown resets the links before anything else.
        downlinkLinks().sendPullResponse = [this](const sockaddr_in& to, uint64_t gateway, const std::string& text) {
            datagrams.push_back({to, gateway, parseJson(text)});
            return sendSucceeds;
        };
        // Drops the events that setting up produced, so each test sees only its own.
        GatewayTest::takeEvents();
    }
    void TearDown() override {
        downlinkLinks() = DownlinkLinks();
        device.reset();
        setCurrentDeviceList(nullptr);
        list.reset();
        GatewayFixture::TearDown();
    }

    DeviceTransmitController& controller() { return device->transmitController(); }

    // An uplink through the device's per-uplink update, as the uplink path
    // hands it over.
    void receive(const Uplink& uplink, bool repeat = false) {
        NRV::LockGuard guard(device->transmitLock());
        // The frame from makeUplink is a temporary and is destroyed at the end of this statement.
        controller().NewFrame(*makeUplink(uplink), repeat);
    }

    // A queued application downlink with a stored row, as a request leaves it.
    int32_t queueStored(const std::vector<uint8_t>& payload, uint8_t port, bool confirmed = false,
                        uint8_t retries = 8) {
        Json::Value request(Json::objectValue);
        request["deveui"] = DEV_EUI.plainText();
        // The request carries only the size. The payload bytes live only in the in-memory entry.
        request["data"] = "";
        request["data_size"] = Json::UInt(payload.size());
        request["port"] = port;
        request["ack"] = confirmed;
        // The database assigns the id. The in-memory entry takes the same id so that the event for
        // a sent downlink, and the removal of its row, refer to this row.
        const int64_t id = database->queueDownlink(request);
        Lora::FrameApplicationData entry;
        entry.assign(payload.data(), payload.size());
        entry.port = port;
        entry.confirmed = confirmed;
        entry.retryMaximum = retries;
        entry.queueId = static_cast<int32_t>(id);
        // EXPECT rather than ASSERT: the id is returned even when the device refuses the entry.
        EXPECT_TRUE(device->queueDownlink(entry));
        return entry.queueId;
    }

    // Counts every row in downlink_queue, whichever device it belongs to.
    std::size_t storedQueueRows() { return rows("SELECT id FROM downlink_queue;").size(); }

    // A first-window answer to the last uplink through gateway A.
    static Lora::TransmitWindow window(uint8_t kind = Lora::TransmitWindow::RX1, uint32_t duration = 100) {
        Lora::TransmitWindow result;
        result.devAddr = DEV_ADDR;
        result.gatewayEui = GATEWAY_A;
        result.start = monotonicMs();
        // One second after the default uplink's tmst of 5000000, on the gateway's microsecond
        // counter.
        result.tmst = 6000000;
        result.kind = kind;
        // Air time in milliseconds that duty-cycle checks charge. For example, 120 against a band
        // budget of 100 is refused.
        result.duration = duration;
        return result;
    }

    struct Datagram {
        sockaddr_in to;
        uint64_t gateway;
        Json::Value json;
    };

    std::unique_ptr<DeviceMemoryList> list;
    std::shared_ptr<Device> device;
    std::vector<Datagram> datagrams;
    // Returned by the send hook. A test sets it to false to make the datagram send fail.
    bool sendSucceeds = true;
};

}  // namespace DownlinkTest
