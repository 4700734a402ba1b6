/*
 * Turns an accepted uplink into the JSON "up" event and its cloud report.
 * ReceivedFrame::buildUplinkJson adds frame members to the frame's own rxpk object. build calls
 * it, deep-copies that object into the event, and appends the device's session and information
 * members. cloudReport parses the event text again with JsonCpp, drops or adjusts some members,
 * and wraps them in a relay request whose path names the gateway. Two JSON libraries are in play:
 * rapidjson for the event and JsonCpp for the report.
 */
#include "UplinkEvent.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <json/json.h>

#include <memory>
#include <mutex>

#include "Device/DeviceProfileLinks.h"
#include "ConfigValues.h"
#include "Device/Device.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "Util/Base64.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"
#include "nrv/DefaultJson.h"

namespace {

// What the cloud report calls the device's protocol when it has no profile.
// MHDR, DevAddr, FCtrl, FCnt and MIC: the cloud report's "size" counts the
// rest of the frame.
constexpr uint16_t REPORT_SIZE_OVERHEAD = 12;

// StringRef keeps only a pointer to the name, so names must outlive the document (literals here).
// The text, though, is copied into the allocator.
void addText(rapidjson::Value& object, const char* name, const std::string& text,
             rapidjson::Document::AllocatorType& allocator) {
    object.AddMember(rapidjson::StringRef(name), rapidjson::Value(text.c_str(), allocator), allocator);
}

void replaceMember(rapidjson::Value& object, const char* name, rapidjson::Value& value,
                   rapidjson::Document::AllocatorType& allocator) {
    // Erasing keeps the order of the other members; the value goes last.
    while (object.HasMember(name)) object.EraseMember(name);
    // rapidjson's AddMember moves the value, leaving the caller's value null.
    object.AddMember(rapidjson::StringRef(name), value, allocator);
}

std::string currentTimeMicros() {
    UtcTimeRecord now;
    currentUtcTime(now);
    // The current UTC time as ISO text with microseconds, used wherever no reception time is
    // given.
    return formatIsoTimeMicros(now);
}

}  // namespace

void Lora::ReceivedFrame::buildUplinkJson() {
    // Makes sure there is an object to add members to when the gateway gave no rxpk.
    if (!m_rxpk.IsObject()) m_rxpk.SetObject();
    rapidjson::Document::AllocatorType& allocator = m_rxpk.GetAllocator();
    if (reception.modulation == MODULATION_FSK) {
        // The FSK figures of the regional parameters; the gateway's own
        // "datr" stays where it is.
        m_rxpk.AddMember("fdev", "25000", allocator);
        m_rxpk.AddMember("datr", "50000", allocator);
        m_rxpk.AddMember("lsnr", 0.0, allocator);
        // The frame's SNR is zeroed with lsnr so the frame and its JSON agree.
        reception.snr = 0;
    }
    m_rxpk.AddMember("fcnt", static_cast<unsigned>(frameCounter()), allocator);
    // cls is 1 when FCtrl has the class B bit set, otherwise 0.
    m_rxpk.AddMember("cls", (fCtrl() & FCTRL_CLASS_B) != 0 ? 1u : 0u, allocator);
    // Frames without a port report port 1.
    m_rxpk.AddMember("port", hasPort() ? static_cast<unsigned>(port()) : 1u, allocator);

    const std::string payloadText = base64Encode(payload(), payloadLength(), true);
    addText(m_rxpk, "mhdr", bytesToHex(data, FRAME_HEADER_SIZE, true), allocator);
    addText(m_rxpk, "opts", bytesToHex(options(), fOptsLength(), true), allocator);

    // The gateway's size and data describe the whole radio frame; they are replaced by the payload
    // alone. By the time the uplink handler publishes, that payload has been decrypted in place.
    rapidjson::Value size(static_cast<unsigned>(payloadLength()));
    replaceMember(m_rxpk, "size", size, allocator);
    rapidjson::Value text(payloadText.c_str(), allocator);
    replaceMember(m_rxpk, "data", text, allocator);
}

namespace UplinkEvent {

void build(const Device& device, Lora::ReceivedFrame& frame, rapidjson::Document& event) {
    // Must run first: it fills the frame's rxpk, which CopyFrom then deep-copies into the event's
    // allocator.
    frame.buildUplinkJson();
    event.CopyFrom(frame.rxpk(), event.GetAllocator());
    rapidjson::Document::AllocatorType& allocator = event.GetAllocator();
    const DeviceSession& session = device.session();
    const Device::Information& information = device.information();

    addText(event, "appeui", session.appeui.text(), allocator);
    addText(event, "deveui", session.deveui.text(), allocator);
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &information.name},
        {"product_id", &information.product_id},
        {"serial_number", &information.serial_number},
        {"hardware_version", &information.hardware_version},
        {"firmware_version", &information.firmware_version}};
    // Empty information strings are left out of the event.
    for (const auto& text : texts)
        if (!text.second->empty()) addText(event, text.first, *text.second, allocator);
    // The device address as 8 hex digits.
    addText(event, "devaddr", uint64ToHex(device.getDevAddr(), 8), allocator);
    event.AddMember("ack", (frame.fCtrl() & Lora::FCTRL_ACK) != 0, allocator);
    event.AddMember("adr", (frame.fCtrl() & Lora::FCTRL_ADR) != 0, allocator);
    addText(event, "gweui", euiText(frame.reception.gatewayEui), allocator);
    event.AddMember("seqn", static_cast<unsigned>(session.up_counter), allocator);
    // A "time" member from the gateway came through the copy, so the current time is added only
    // without one.
    if (!frame.rxpk().IsObject() || !frame.rxpk().HasMember("time"))
        addText(event, "time", currentTimeMicros(), allocator);
}

std::string compactText(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    // GetSize gives the length, so the text is not cut at an embedded NUL.
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string cloudReport(const Device& device, const Lora::ReceivedFrame& frame, const std::string& eventText) {
    Json::Value attributes;
    // Unparsable or non-object text still yields a report, built on an empty object.
    if (!NRV::parseJson(eventText, attributes) || !attributes.isObject())
        attributes = Json::Value(Json::objectValue);

    const std::string& serial = macLinks().gatewaySerial;
    attributes.removeMember("ack");
    attributes.removeMember("adr");
    if (!attributes.isMember("timestamp")) attributes["timestamp"] = currentTimeMicros();
    attributes["brisal_serial"] = serial;
    attributes["protocol_version"] = protocolVersion(device);
    // Example: a 25-byte frame reports size 13; a frame of 12 bytes or fewer keeps the event's
    // payload size.
    if (frame.length > REPORT_SIZE_OVERHEAD) attributes["size"] = Json::UInt(frame.length - REPORT_SIZE_OVERHEAD);
    // The payload is dropped unless kelpPacketPayloadData is configured true.
    if (!ConfigValues::isTrue("network", "kelpPacketPayloadData")) attributes.removeMember("data");

    const std::string gateway = euiText(frame.reception.gatewayEui);
    Json::Value report(Json::objectValue);
    report["path"] = "m1/gateways/" + gateway + "/uplink_packets";
    Json::Value& request = report["request"];
    // The request id repeats the event's gweui.
    request["id"] = attributes["gweui"];
    request["brisal_serial"] = serial;
    request["data"]["type"] = "uplink_packets";
    request["data"]["attributes"] = attributes;
    // Written with the default JsonCpp writer settings.
    return Json::writeString(Json::StreamWriterBuilder(), report);
}

}  // namespace UplinkEvent
