// Sending one downlink through one gateway: frame, txpk, duty cycle, the
// PULL_RESP datagram and what becomes of the queue entry; then, as its
// follow-up, the packet history, the events for the applications and the
// cloud report.
//
// Nothing is recorded or announced before the datagram has left: a frame
// that the duty cycle refuses or that cannot be sent gives up its attempt
// and its entry stays queued for a later window.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "ConfigValues.h"
#include "Device/DeviceProfileLinks.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DeviceTransmitController.h"
#include "Device/DownlinkFollowUp.h"
#include "Device/SentDownlink.h"
#include "Device/DownlinkLinks.h"
#include "Device/TxpkJson.h"
#include "DownlinkEvents.h"
#include "Lora/ChannelPlan.h"
#include "Lora/EventQueue.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/TimeOnAir.h"
#include "Util/StatisticsCount.h"
#include "Util/HexText.h"
#include "Util/TextUtil.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

// Bit 0x80 of the MHDR byte; while it is set, finishSent leaves the frame, in-flight state and
// queue entry in place to wait for the acknowledgement.
constexpr uint8_t MHDR_CONFIRMED_BIT = 0x80;
constexpr uint32_t PREAMBLE_SYMBOLS = 8;
// MHDR, DevAddr, FCtrl, FCnt and MIC: the cloud report's "size" counts the
// rest of the frame.
constexpr uint16_t REPORT_SIZE_OVERHEAD = 12;

bool isValidGateway(uint64_t eui) { return eui != 0 && eui != ~0ull; }

// Rounds to the nearest hertz: 868.1 MHz gives 868100000, the unit the channel plan's band lookup
// takes.
uint32_t frequencyHz(double megahertz) { return static_cast<uint32_t>(megahertz * 1000000.0 + 0.5); }

// Air time of the frame at the txpk's "datr" ("SF9BW125", or a number for
// FSK), by which the gateway's band budget is charged.
uint32_t airtimeOf(const Json::Value& datr, std::size_t length) {
    // Spreading factor 13 at 125 is the fallback for a non-string datr (FSK) and for a string that
    // does not parse fully; the reset is needed because sscanf may store the spreading factor of
    // "SF9BWx" before failing on the bandwidth.
    unsigned spreadingFactor = 13;
    unsigned bandwidth = 125;
    if (datr.isString() && std::sscanf(datr.asCString(), "SF%uBW%u", &spreadingFactor, &bandwidth) != 2) {
        spreadingFactor = 13;
        bandwidth = 125;
    }
    // Index 0 for 125, 1 for 250, and 2 for any other bandwidth, such as 500.
    const uint32_t bandwidthIndex = bandwidth == 125 ? 0 : bandwidth == 250 ? 1 : 2;
    return Lora::computeTimeOnAir(spreadingFactor, bandwidthIndex, PREAMBLE_SYMBOLS, static_cast<uint32_t>(length));
}

// Adds one to the chosen counter of the gateway through a pointer to member; a missing gateway
// list or an unknown EUI is skipped without a message.
void countOnGateway(uint64_t gatewayEui, uint32_t GatewayCounters::*counter) {
    std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList();
    if (!gateways) return;
    if (GatewayMemoryList::GatewayPtr gateway = gateways->findGateway(gatewayEui))
        addCount(gateway->counters.*counter);
}

std::string currentTimeMicros() {
    UtcTimeRecord now;
    currentUtcTime(now);
    return formatIsoTimeMicros(now);
}

// The list's own pointer to the device, which keeps it alive for its
// follow-up; none for a device that is not listed (its follow-up is done at
// once).
std::shared_ptr<Device> listedDevice(Device& device) {
    DeviceMemoryList* devices = currentDeviceList();
    std::shared_ptr<Device> listed = devices != nullptr ? devices->find(device.getDevAddr()) : nullptr;
    // Only the very same object counts: another device listed under the same DevAddr yields no
    // pointer.
    return listed.get() == &device ? listed : nullptr;
}

}  // namespace

// Builds the txpk datagram from the current frame with the join-accept flag, scheduled time and
// GPS flag; window is passed on as the window kind.
bool DeviceTransmitController::FormJsonString(uint64_t gatewayEui, Json::Value& output, int8_t window) {
    const Lora::Frame& buffer = frame();
    const TxpkFrame frame{buffer.data, buffer.length, m_joinAccept, m_scheduledTime, m_gpsTime};
    return formTxpkJson(m_bestGateways, m_device, gatewayEui, frame, output, window);
}

bool DeviceTransmitController::TransmitFrame(uint64_t gatewayEui, const sockaddr_in& pullAddress,
                                             const Lora::TransmitWindow& window) {
    const std::string gateway = euiText(gatewayEui);
    const GatewayCandidate* candidate = isValidGateway(gatewayEui) ? m_bestGateways.find(gatewayEui) : nullptr;
    if (candidate == nullptr) {
        NRV_LOG_WARNING("GW:%s|FRAME-TX|TransmitFrame called with empty or invalid gateway address", gateway.c_str());
        return false;
    }
    Device& device = m_device;
    // Sampled before GenerateDataFrame: a frame already held marks a repeat, and only a new frame
    // has its bytes logged.
    const bool repeat = hasFrame();
    NRV_LOG_INFO("GW:%s|FRAME-TX|IP: %s:%d CH: %s DEV: %s FCNT: %08x REPEAT: %d", gateway.c_str(),
                 ipv4ToString(sockaddrIpHostOrder(pullAddress)).c_str(), static_cast<int>(ntohs(pullAddress.sin_port)),
                 std::to_string(candidate->channel).c_str(), uint64ToHex(device.getDevAddr(), 8, '-').c_str(),
                 device.getNwkDownCounter() + 1, repeat ? 1 : 0);
    // Counted per attempt, before the frame is generated, so an attempt that is refused or not
    // sent is still counted.
    if (m_confirmedDownlink) addCount(networkStatistics().tx_ack_pkts);

    const bool generated = GenerateDataFrame(gatewayEui, window);
    // With no frame held nothing is abandoned or sent. This and every later exit return the
    // generator's result, even when the attempt is given up.
    if (!hasFrame()) return generated;
    // Alive until clearInFlight or abandonFrame, after which nothing reads it.
    const Lora::Frame& sending = m_outgoing->frame;
    if (!repeat)
        NRV_LOG_DEBUG("GW:%s|FRAME-TX|DATA: %s", gateway.c_str(), bytesToHex(sending.data, sending.length, true).c_str());
    // A window without a timestamp keeps the previous schedule and GPS flag.
    if (window.tmst != 0) {
        m_scheduledTime = window.tmst;
        m_gpsTime = window.gpsTime != 0;
    }

    Json::Value datagram(Json::objectValue);
    if (!FormJsonString(gatewayEui, datagram, static_cast<int8_t>(window.kind))) {
        abandonFrame();
        return generated;
    }
    const Json::Value& txpk = datagram["txpk"];
    const std::string text = DownlinkEvents::text(datagram);
    NRV_LOG_DEBUG("GW:%s|FRAME-TX|SCHED: %llu", gateway.c_str(), static_cast<unsigned long long>(m_transmitTime));
    NRV_LOG_DEBUG("GW:%s|FRAME-TX|JSON: %s", gateway.c_str(), text.c_str());

    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Duty cycle applies only with a channel plan that enables it, and not when the test option
    // disableDutyCycle is set.
    const bool dutyCycle =
        !ConfigValues::isTrue("test", "disableDutyCycle") && plan != nullptr && plan->isDutyCycleEnabled();
    const double frequency = txpk["freq"].isNumeric() ? txpk["freq"].asDouble() : 0.0;
    if (dutyCycle) {
        const uint8_t band = plan->getDutyCycleBand(frequencyHz(frequency));
        const uint32_t budget = candidate->getBandBudget(band);
        NRV_LOG_DEBUG("GW:%s|DUTY-CYCLE|BAND: %u DUTY: %lu", gateway.c_str(), static_cast<unsigned>(band),
                      static_cast<unsigned long>(budget));
        // The window's duration is compared with what is left of that band's budget on this
        // gateway; an equal value already refuses, and the frame is abandoned so its entry stays
        // queued.
        if (window.duration >= budget) {
            NRV_LOG_WARNING("GW:%s|DUTY-CYCLE|Message could not be transmitted, duty-cycle limit reached",
                            gateway.c_str());
            abandonFrame();
            return generated;
        }
    }
    NRV_LOG_INFO("GW:%s|UDP-TX|JSON-SIZE:%d", gateway.c_str(), static_cast<int>(text.size()));
    const DownlinkLinks& links = downlinkLinks();
    if (!links.sendPullResponse || !links.sendPullResponse(pullAddress, gatewayEui, text)) {
        NRV_LOG_WARNING("GW:%s|UDP-TX|Downlink datagram not sent, the frame waits for another window",
                        gateway.c_str());
        abandonFrame();
        return generated;
    }
    // The band is charged only after the datagram has left, with the air time of the frame's
    // length at the txpk's datr.
    if (dutyCycle) candidate->consumeAirtime(frequency, airtimeOf(txpk["datr"], sending.length));
    countOnGateway(gatewayEui, &GatewayCounters::downlinks);
    NRV_LOG_DEBUG("DeviceTransmitController::TransmitFrame ID: %d", m_inFlightId);

    // The row, the events and the queue row's deletion are the follow-up's;
    // what they need is taken now.
    SentDownlink sent;
    // Copied before finishSent, which may clear the in-flight state that sending and m_outgoing
    // point into.
    sent.frame = sending;
    sent.txpk = txpk;
    sent.gatewayEui = gatewayEui;
    sent.joinAccept = m_joinAccept;
    sent.inFlightId = m_inFlightId;
    sent.downCounter = device.getNwkDownCounter();
    sent.macCommandHex = m_outgoing->macCommandHex;
    sent.payloadText = m_outgoing->payloadText;
    sent.deviceEui = device.session().deveui;
    sent.appEui = device.session().appeui;
    finishSent(sent);
    // The device is captured by reference; the listed pointer handed to submit keeps it alive
    // until followUp runs, and the record goes by value.
    downlinkFollowUp().submit(listedDevice(device), [&device, sent] { followUp(device, sent); });
    return generated;
}

// A join accept only clears the in-flight state; a frame with the confirmed bit returns with
// everything kept, leaving sentQueueId and cleared untouched.
void DeviceTransmitController::finishSent(SentDownlink& sent) {
    if (m_joinAccept) {
        clearInFlight();
        return;
    }
    if ((m_outgoing->frame.data[0] & MHDR_CONFIRMED_BIT) != 0) {
        // Frame, in-flight state and entry wait for the acknowledgement.
        NRV_LOG_DEBUG("GW:%s|FRAME-TX|ACK-REQUESTED", euiText(sent.gatewayEui).c_str());
        countOnGateway(sent.gatewayEui, &GatewayCounters::downlinks_ack_requested);
        return;
    }
    // With an up counter of 1 and a nonzero repeatCount on the head entry, each send decrements it
    // and returns, leaving the entry and the in-flight state, until it reaches zero: from 3, two
    // sends return here and the third goes on to pop it.
    if (m_device.getUpCounter() == 1 && !m_queue.empty() && m_queue.front().repeatCount != 0) {
        // A multicast frame goes out once per booked gateway.
        if (--m_queue.front().repeatCount != 0) return;
    }
    // Only a frame that carries the head entry removes it; its queueId tells the follow-up which
    // database row to delete.
    if (m_outgoing->carriesHead && !m_queue.empty()) {
        sent.sentQueueId = m_queue.front().queueId;
        m_queue.pop_front();
    }
    // Taken after any pop, so cleared means no entry is left for this device.
    sent.cleared = m_queue.empty();
    clearInFlight();
}

namespace {

// "packet_sent", "mac_sent" and the cloud report of a sent frame.
void announceSent(const Device& device, const SentDownlink& sentDownlink) {
    const Lora::Frame& frame = sentDownlink.frame;
    const std::string deviceEui = sentDownlink.deviceEui.text();
    const std::string gateway = euiText(sentDownlink.gatewayEui);
    const bool joinAccept = sentDownlink.joinAccept;
    // Low four bits of byte 5 give the FOpts length; it is used only for data frames.
    const uint8_t fOptsLength = frame.data[5] & 0x0F;

    Json::Value sent = sentDownlink.txpk;
    sent["seqn"] = Json::UInt(sentDownlink.downCounter);
    sent["gweui"] = gateway;
    // A port byte exists only when something follows the header and FOpts beyond the 12 bytes of
    // overhead: with 2 bytes of FOpts, a 14-byte frame has none and a 15-byte frame reads it right
    // after the FOpts.
    const bool hasPort = !joinAccept && frame.length > fOptsLength + REPORT_SIZE_OVERHEAD;
    const unsigned port = hasPort ? frame.data[Lora::FRAME_HEADER_SIZE + fOptsLength] : 0;
    sent["port"] = port;
    sent["mhdr"] = joinAccept ? std::string() : bytesToHex(frame.data, Lora::FRAME_HEADER_SIZE, true);
    const std::string options = joinAccept ? std::string() : sentDownlink.macCommandHex;
    sent["opts"] = options;
    // The last LORA_MIC_SIZE bytes, or the whole frame when it is shorter.
    const std::size_t micAt = frame.length >= Lora::LORA_MIC_SIZE ? frame.length - Lora::LORA_MIC_SIZE : 0;
    sent["mic"] = bytesToHex(frame.data + micAt, frame.length - micAt, true);
    sent["deveui"] = deviceEui;
    sent["id"] = sentDownlink.inFlightId;

    const std::string text = DownlinkEvents::text(sent);
    const std::string application = sentDownlink.appEui.text() + "/" + deviceEui;
    // Published under three prefixes: the device EUI, application/device, and
    // application/device/port, the last with port 0 when there is none.
    queueMqttText(deviceEui, "packet_sent", text);
    queueMqttText(application, "packet_sent", text);
    queueMqttText(application + "/" + std::to_string(port), "packet_sent", text);

    // A join accept always has empty options here, so it never gets a mac_sent event.
    if (!options.empty()) {
        Json::Value mac(Json::objectValue);
        mac["appeui"] = sentDownlink.appEui.text();
        mac["deveui"] = deviceEui;
        mac["gweui"] = gateway;
        mac["opts"] = options;
        queueMqttText(deviceEui, "mac_sent", DownlinkEvents::text(mac));
    }

    // The cloud report needs both kelpEnabled and kelpPacketMetadata and is never sent for a join
    // accept.
    if (joinAccept || !ConfigValues::isTrue("network", "kelpEnabled") ||
        !ConfigValues::isTrue("network", "kelpPacketMetadata"))
        return;
    const MacLinks& links = macLinks();
    Json::Value attributes = sent;
    attributes.removeMember("ipol");
    attributes.removeMember("ncrc");
    if (device.isMulticast()) attributes.removeMember("appeui");
    attributes["brisal_serial"] = links.gatewaySerial;
    attributes["protocol_version"] = protocolVersion(device);
    // The txpk's data field is replaced by the payload text when payload data is enabled,
    // otherwise dropped.
    if (ConfigValues::isTrue("network", "kelpPacketPayloadData")) attributes["data"] = sentDownlink.payloadText;
    else attributes.removeMember("data");
    // Frame length less 12, floored at 0: a 20-byte frame reports 8.
    attributes["size"] = Json::UInt(frame.length > REPORT_SIZE_OVERHEAD ? frame.length - REPORT_SIZE_OVERHEAD : 0);
    attributes["timestamp"] = currentTimeMicros();

    Json::Value report(Json::objectValue);
    report["path"] = "m1/gateways/" + gateway + "/downlink_packets";
    Json::Value& request = report["request"];
    request["id"] = gateway;
    request["brisal_serial"] = links.gatewaySerial;
    request["data"]["type"] = "downlink_packets";
    request["data"]["attributes"] = attributes;
    // A missing link or a failed request is only logged; nothing is retried.
    if (!links.sendCloudRequest || !links.sendCloudRequest(DownlinkEvents::text(report)))
        NRV_LOG_DEBUG("KELP request failed");
}

}  // namespace

// Runs the steps deferred by TransmitFrame in order: packet row, events, deletion of the queue row
// only when an entry was popped, then the cleared event; without a database only the events go
// out.
void followUp(Device& device, const SentDownlink& sent) {
    ILoraDatabase* database = currentDatabase();
    if (database != nullptr) database->insertDownlinkPacket(sent.frame, sent.txpk, sent.gatewayEui, device);
    announceSent(device, sent);
    if (database != nullptr && sent.sentQueueId != 0) database->deleteQueuedDownlink(sent.sentQueueId, sent.deviceEui);
    if (sent.cleared) DownlinkEvents::publishCleared(sent.deviceEui);
}
