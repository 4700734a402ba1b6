// The MAC layer's entry for received frames: the first checks, the dispatch
// by message type, the device look-up of data uplinks and the events every
// data frame of a known device produces before its MIC is checked.
#include <mutex>

#include "Database/Exception.h"
#include "Device/DeviceMemoryList.h"
#include "Device/UplinkHandler.h"
#include "Lora/EventQueue.h"
#include "Lora/EventsAfterStore.h"
#include "Lora/FrameTexts.h"
#include "Lora/JoinRequest.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "UplinkEvent.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "Util/InlineJsonDocument.h"

namespace Lora {
namespace {

// The rejection value of a frame from an unknown DevAddr.
constexpr uint32_t UNKNOWN_DEVICE_VALUE = 0x7FFF;

// Null when the MAC links carry no gateway view; every caller here checks before using it.
GatewayView* gatewayView() { return macLinks().gateways; }

// The value text is copied into the document's allocator, but the member name is only referenced,
// so the name must outlive the document; every caller passes a string literal.
void addText(rapidjson::Document& object, const char* name, const std::string& text) {
    object.AddMember(rapidjson::StringRef(name), rapidjson::Value(text.c_str(), object.GetAllocator()),
                     object.GetAllocator());
}

// The fine timestamp of the first antenna of a JSON version 2 rxpk.
void addFineTime(rapidjson::Document& event, const rapidjson::Value& rxpk) {
    // Each step returns quietly on a missing or mistyped member, so an rxpk without rsig, or with
    // an empty rsig array, adds neither field.
    if (!rxpk.IsObject()) return;
    const auto signals = rxpk.FindMember("rsig");
    if (signals == rxpk.MemberEnd() || !signals->value.IsArray() || signals->value.Empty()) return;
    const rapidjson::Value& first = signals->value[0];
    if (!first.IsObject()) return;
    const auto etime = first.FindMember("etime");
    if (etime != first.MemberEnd() && etime->value.IsString())
        addText(event, "etime", std::string(etime->value.GetString(), etime->value.GetStringLength()));
    const auto ftime = first.FindMember("ftime");
    // A negative or non-integer ftime is left out rather than written.
    if (ftime != first.MemberEnd() && ftime->value.IsInt64() && ftime->value.GetInt64() >= 0)
        event.AddMember("ftime", ftime->value.GetInt64(), event.GetAllocator());
}

}  // namespace

void ReceivedFrame::processFrame(const rapidjson::Value& rxpk) {
    // The length must cover the fixed header plus the FOpts bytes the header announces: with 3
    // FOpts bytes the frame needs at least FRAME_HEADER_SIZE + 3 bytes.
    if (length < fOptsLength() + FRAME_HEADER_SIZE) throw MessageRejectException(*this, "Frame too short ", length);
    if (majorVersion() != 0) throw MessageRejectException(*this, "Incorrect version ", majorVersion());
    const uint8_t type = messageType();
    NRV_LOG_DEBUG("GW:%s|FRAME-RX|TYPE: %s", euiText(reception.gatewayEui).c_str(), messageTypeText(type));
    // Counted only after the length and version checks pass, so frames rejected there never reach
    // the gateway's uplink count, while a frame of unexpected type does.
    if (GatewayView* gateways = gatewayView()) gateways->count(reception.gatewayEui, GatewayView::UPLINKS);

    switch (type) {
        case MTYPE_JOIN_REQUEST:
            ProcessJoinRequest(*this, rxpk);
            return;
        case MTYPE_UNCONFIRMED_UP:
        case MTYPE_CONFIRMED_UP:
            processDataUp(rxpk);
            return;
        case MTYPE_PROPRIETARY:
            // Proprietary frames are not parsed; the whole rxpk goes out under the gateway's EUI.
            queueMqttText(euiText(reception.gatewayEui), "proprietary", UplinkEvent::compactText(rxpk));
            return;
        default:
            // Join Accept and every downlink type land here and are rejected.
            throw MessageRejectException(*this, "Unexpected message type", type);
    }
}

void ReceivedFrame::processDataUp(const rapidjson::Value& rxpk) {
    const uint32_t address = devAddr();
    DeviceMemoryList* list = currentDeviceList();
    // Without a current device list, every DevAddr is treated as unknown.
    std::shared_ptr<Device> device = list != nullptr ? list->find(address) : nullptr;
    if (!device) {
        if (GatewayView* gateways = gatewayView())
            gateways->count(reception.gatewayEui, GatewayView::UPLINKS_NOK_UNKNOWN);
        throw MessageRejectException(*this, "Message received from unknown device " + uint64ToHex(address, 8, '-'),
                                     UNKNOWN_DEVICE_VALUE);
    }

    // Declared before the lock: the events are handed on after it is free.
    EventsAfterStore events;
    // Held until return, across both publishes and handleDataUplink, so two frames of the same
    // device are not handled here at once; the gateway counters are raised without it.
    std::lock_guard<NRV::Lock> transmitLock(device->transmitLock());
    NRV_LOG_DEBUG("GW:%s|PACKET-RX|ADDR: %s FCnt:%04x", euiText(reception.gatewayEui).c_str(),
                  uint64ToHex(address, 8, ':').c_str(), frameCounter());
    // Both events are queued before handleDataUplink runs, so they go out even when that call
    // later throws.
    publishPacketReceived(*this, *device, rxpk);
    publishGeolocation(*device, rxpk);
    try {
        handleDataUplink(device, *this);
    } catch (const ::Exception&) {
        NRV_LOG_INFO("packet rx exception was thrown");
        throw;
    }
}

void publishPacketReceived(const ReceivedFrame& frame, const Device& device, const rapidjson::Value& rxpk) {
    // The rxpk is rendered once, and the same text is queued under two topics: the device EUI
    // alone, and gateway EUI / device EUI.
    const std::string text = UplinkEvent::compactText(rxpk);
    const std::string deviceEui = device.session().deveui.text();
    queueMqttText(deviceEui, "packet_recv", text);
    queueMqttText(euiText(frame.reception.gatewayEui) + "/" + deviceEui, "packet_recv", text);
}

void ReceivedFrame::publishGeolocation(const Device& device, const rapidjson::Value& rxpk) const {
    GatewayView* gateways = gatewayView();
    // Geolocation needs a gateway the view knows; otherwise nothing is published.
    if (gateways == nullptr || !gateways->contains(reception.gatewayEui)) return;

    InlineJsonDocument event(rapidjson::kObjectType);
    rapidjson::Document::AllocatorType& allocator = event.GetAllocator();
    addText(event, "deveui", device.session().deveui.text());
    addText(event, "appeui", device.session().appeui.text());
    addText(event, "gweui", euiText(reception.gatewayEui));
    addFineTime(event, rxpk);

    // Any number counts as the SNR: forwarders write whole values without a
    // decimal point too.
    double snr = 0.0;
    int rssi = 0;
    // RSSI is written only when present as an integer, unlike lsnr, which is always written and is
    // 0.0 when absent.
    bool hasRssi = false;
    if (rxpk.IsObject()) {
        const auto lsnr = rxpk.FindMember("lsnr");
        if (lsnr != rxpk.MemberEnd() && lsnr->value.IsNumber()) snr = lsnr->value.GetDouble();
        const auto rssiMember = rxpk.FindMember("rssi");
        hasRssi = rssiMember != rxpk.MemberEnd() && rssiMember->value.IsInt();
        if (hasRssi) rssi = rssiMember->value.GetInt();
    }
    event.AddMember("lsnr", snr, allocator);
    if (hasRssi) event.AddMember("rssi", rssi, allocator);
    // Joins the device's upper counter bits, shifted left by 16, with the frame counter: upper
    // part 2 and FCnt 0x0005 give 0x20005, which is 131077.
    const unsigned sequence = (static_cast<unsigned>(device.getUpCounterHigh()) << 16) | frameCounter();
    event.AddMember("seqn", sequence, allocator);

    GatewayView::Position position;
    // Latitude, longitude and altitude are added together, and only when the gateway holds a valid
    // averaged position.
    if (gateways->position(reception.gatewayEui, position)) {
        event.AddMember("lati", position.latitude, allocator);
        event.AddMember("long", position.longitude, allocator);
        event.AddMember("alti", position.altitude, allocator);
    }
    queueMqttText(device.session().deveui.text(), "geolocation", UplinkEvent::compactText(event));
}

}  // namespace Lora
