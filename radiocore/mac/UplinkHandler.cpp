/*
 * Handles a data uplink from a known device, from gateway check to publishing. handleDataUplink
 * marks a transmit as pending, detects repeats, and lets the device check counter and MIC. It then
 * updates statistics and the class B flag, decrypts the payload, and passes MAC commands on.
 * Receive windows open only for answered uplinks heard more than a second after the previous one.
 * Non-repeated uplinks are then recorded and published over MQTT, postUplink and optionally the
 * cloud. The Uplink struct carries the per-call references and timing through the helpers, and
 * each MacLinks hook is checked before use.
 */
#include "Device/UplinkHandler.h"

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/Device.h"
#include "Lora/EventQueue.h"
#include "Lora/LoraCrypto.h"
#include "Lora/MacLinks.h"
#include "Lora/ReceivedFrame.h"
#include "Util/StatisticsCount.h"
#include "UplinkEvent.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"
#include "Util/InlineJsonDocument.h"

namespace {

// Repeats of one uplink that are still answered (LoRaWAN 1.0.3 and before,
// and later versions without ADR).
constexpr uint32_t DEFAULT_REPEAT_LIMIT = 8;
// Repeats heard within this time of the first reception came through other
// gateways at once: they get no second window.
constexpr uint64_t REPEAT_WINDOW_MS = 1000;
// With reduced packet updates: every this many accepted uplinks is recorded,
// and every uplink after this much silence.
constexpr uint32_t REDUCED_RECORD_INTERVAL = 100;
constexpr uint64_t REDUCED_RECORD_SILENCE_MS = 300000;

// Clamped to 0 when to is not after from, so the unsigned subtraction cannot wrap.
uint64_t elapsed(uint64_t from, uint64_t to) { return to > from ? to - from : 0; }

// Holds references and a pointer into handleDataUplink's locals, so it must not outlive that call.
struct Uplink {
    Device& device;
    Lora::ReceivedFrame& frame;
    UplinkStatistics& statistics;
    const char* eui;
    bool repeat = false;
    uint64_t previousUplinkTime = 0;
    uint64_t now = 0;
};

void countGateway(uint64_t gatewayEui, GatewayView::Counter counter) {
    // Without a gateway view, nothing is counted.
    if (GatewayView* gateways = macLinks().gateways) gateways->count(gatewayEui, counter);
}

bool gatewayIsKnown(uint64_t gatewayEui) {
    GatewayView* gateways = macLinks().gateways;
    return gateways != nullptr && gateways->contains(gatewayEui);
}

void countMissedUplinks(Uplink& uplink, uint32_t counterBefore) {
    const uint64_t counter = uplink.device.getUpCounter();
    // Example: a counter of 10 before and 14 after gives 3 missed (11, 12, 13); 11 or less returns
    // here. Widening to 64 bits keeps counterBefore + 1 from wrapping.
    if (uint64_t(counterBefore) + 1 >= counter) return;
    const uint32_t missed = static_cast<uint32_t>(counter - counterBefore - 1);
    // The first uplinks of a session tell nothing about losses before them.
    if (uplink.statistics.accepted > 1) uplink.statistics.missed += missed;
    NRV_LOG_INFO("ED:%s|MISSED-PKT|Count: %d", uplink.eui, static_cast<int>(missed));
    // The network-wide count and the MQTT notice happen even when the session statistics skip the
    // loss.
    addCount(networkStatistics().pkts_missed, missed);
    queueMqttText(uplink.eui, "packet_missed", "{\"count\":" + std::to_string(missed) + "}");
}

void updateClassB(Device& device, const Lora::ReceivedFrame& frame) {
    const uint8_t classB = (frame.fCtrl() & Lora::FCTRL_CLASS_B) != 0 ? 1 : 0;
    // Written and persisted only when the flag changes.
    if (classB == device.session().is_class_b) return;
    device.session().is_class_b = classB;
    if (ILoraDatabase* database = currentDatabase()) database->setSessionClassB(device.getDevAddr(), classB);
}

void logFrameControl(const Uplink& uplink) {
    const uint8_t fctrl = uplink.frame.fCtrl();
    // Class B when the uplink's FCtrl says so; otherwise "A" if the device class is "A", and C for
    // any other class.
    const char* deviceClass = (fctrl & Lora::FCTRL_CLASS_B) != 0        ? "B"
                              : uplink.device.getDeviceClass() == "A" ? "A"
                                                                        : "C";
    NRV_LOG_INFO("ED:%s|FCTRL|ADR:%d ADRACK:%d ACK:%d CLASS:%s OPTS:%d LAST-PKT: %llu ms", uplink.eui,
                 (fctrl & Lora::FCTRL_ADR) != 0, (fctrl & Lora::FCTRL_ADR_ACK_REQ) != 0, (fctrl & Lora::FCTRL_ACK) != 0,
                 deviceClass, uplink.frame.fOptsLength(),
                 static_cast<unsigned long long>(elapsed(uplink.previousUplinkTime, uplink.now)));
}

void decryptPayload(const Uplink& uplink) {
    Lora::ReceivedFrame& frame = uplink.frame;
    if (!frame.hasPort() || frame.payloadLength() == 0) return;
    const Device& device = uplink.device;
    // Port 0 carries MAC commands, protected by the network key.
    const Lora::CypherKey& key = frame.port() == 0 ? device.getFNwkSIntKey() : device.getAppSEncKey();
    // Decrypts in place, using the up counter as left by checkUplinkCounterAndMic.
    Lora::cryptFramePayload(frame.payload(), frame.payloadLength(), key, device.getDevAddr(), Lora::DIRECTION_UPLINK,
                            device.getUpCounter(), frame.payload());
    const MacLinks& links = macLinks();
    // MAC commands of a repeated uplink are not passed on again.
    if (frame.port() == 0 && !uplink.repeat && links.receiveOptions)
        links.receiveOptions(uplink.device, frame, frame.payload(), frame.payloadLength());
}

// Whether a repeated uplink is answered again.
bool isRepeatAnswered(const Uplink& uplink) {
    const bool adr = (uplink.frame.fCtrl() & Lora::FCTRL_ADR) != 0;
    // Example: a device newer than 1.0.3 with ADR set is limited by its own redundancy; any other
    // gets 8. With a limit of 8, a repeat count of 9 is refused.
    const uint32_t limit = uplink.device.getMacVersion() > Device::MAC_1_0_3 && adr
                               ? uplink.device.getRedundancy()
                               : DEFAULT_REPEAT_LIMIT;
    if (uplink.device.getRepeatCount() > limit) {
        NRV_LOG_INFO("ED:%s|SCHED| Downlink not scheduled, more than %d expected duplicates received", uplink.eui,
                     static_cast<int>(limit));
        return false;
    }
    // Even within the limit, only confirmed repeats are answered.
    return uplink.frame.isConfirmedUp();
}

bool isRecorded(const Uplink& uplink) {
    if (!ConfigValues::isTrue("lora", "reducedPacketUpdates")) return true;
    // Example: with reduced updates, the 200th accepted uplink is recorded; the 150th only after
    // more than 300,000 ms of silence.
    return uplink.statistics.accepted % REDUCED_RECORD_INTERVAL == 0 ||
           elapsed(uplink.previousUplinkTime, uplink.now) > REDUCED_RECORD_SILENCE_MS;
}

void record(const Uplink& uplink) {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    const uint32_t devAddr = uplink.device.getDevAddr();
    // Stores the packet, then persists the device's up counter.
    database->insertUplinkPacket(uplink.frame, devAddr, uplink.device.getUpCounter());
    database->updateUpCounter(devAddr, uplink.device.getUpCounter());
}

void publish(const Uplink& uplink) {
    InlineJsonDocument event;
    UplinkEvent::build(uplink.device, uplink.frame, event);
    const std::string text = UplinkEvent::compactText(event);
    const std::string deviceEui = uplink.device.session().deveui.text();
    const std::string application = uplink.device.session().appeui.text() + "/" + deviceEui;
    // One event text goes to three topics: the device, the application and device, and that plus
    // the port.
    queueMqttText(deviceEui, "up", text);
    queueMqttText(application, "up", text);
    queueMqttText(application + "/" + std::to_string(uplink.frame.port()), "up", text);

    const MacLinks& links = macLinks();
    if (links.postUplink) links.postUplink(event, uplink.frame.reception.gatewayEui);
    if (ConfigValues::isTrue("network", "kelpEnabled") && ConfigValues::isTrue("network", "kelpPacketMetadata")) {
        const std::string report = UplinkEvent::cloudReport(uplink.device, uplink.frame, text);
        // A missing hook and a failed request are treated alike; both are only logged.
        if (!links.sendCloudRequest || !links.sendCloudRequest(report)) NRV_LOG_DEBUG("KELP request failed");
    }
}

}  // namespace

void handleDataUplink(const std::shared_ptr<Device>& devicePointer, Lora::ReceivedFrame& frame) {
    Device& device = *devicePointer;
    const uint64_t gatewayEui = frame.reception.gatewayEui;
    const std::string eui = device.session().deveui.text();
    if (!gatewayIsKnown(gatewayEui)) {
        NRV_LOG_ERROR("ED:%s|GW-ERROR|Failed to find gateway %s", eui.c_str(), euiText(gatewayEui).c_str());
        return;
    }
    // eui points into the local string, so it is valid only during this call.
    Uplink uplink{device, frame, device.transmitController().uplinkStatistics(), eui.c_str()};
    const MacLinks& links = macLinks();

    // Set before any check, and left set on the drop paths below; transmitTime in TxpkJson times
    // the reply to this uplink while it is set.
    device.setTransmitPending(true);
    device.setMacAnswerApplied(false);
    // Repeat detection comes first because the counter and MIC check depends on it.
    uplink.repeat = device.isRepeatedFrame(frame);
    uplink.previousUplinkTime = device.getLastUplinkTime();
    uplink.now = monotonicMs();
    UtcTimeRecord receivedUtc = frame.reception.utcTime;
    // The gateway's UTC time when valid, otherwise the local clock.
    if (!receivedUtc.valid) currentUtcTime(receivedUtc);
    device.setLastUplinkUtc(receivedUtc);
    device.setLastUplinkGpsTime(frame.reception.gpsTime);

    // Kept so that countMissedUplinks can measure the counter jump.
    const uint32_t counterBefore = device.getUpCounter();
    if (!device.checkUplinkCounterAndMic(frame, uplink.repeat)) {
        NRV_LOG_WARNING("ED:%s|DROP-PKT|Addr: %s Duplicate: %s", uplink.eui,
                        uint64ToHex(device.getDevAddr(), 8, ':').c_str(), uplink.repeat ? "yes" : "no");
        // Only first receptions that fail count against the gateway.
        if (!uplink.repeat) countGateway(gatewayEui, GatewayView::UPLINKS_NOK_MIC);
        return;
    }
    if (uplink.repeat) {
        device.setRepeatCount(device.getRepeatCount() + 1);
        // A repeated confirmed uplink is counted as a missed acknowledgement.
        if (frame.isConfirmedUp()) addCount(networkStatistics().tx_ack_missed);
    } else {
        device.setRepeatCount(0);
    }
    countMissedUplinks(uplink, counterBefore);
    NRV_LOG_INFO("ED:%s|PER|%f%%", uplink.eui, uplink.statistics.packetErrorRate());

    // Incremented after countMissedUplinks, so its "accepted > 1" check sees the count before this
    // uplink.
    ++uplink.statistics.accepted;
    countGateway(gatewayEui, GatewayView::UPLINKS_OK);
    addCount(networkStatistics().rx_pkts);
    uplink.statistics.rssi.add(frame.reception.rssi);
    uplink.statistics.snr.add(frame.reception.snr);
    if (links.newFrame) links.newFrame(device, frame, uplink.repeat);
    updateClassB(device, frame);
    logFrameControl(uplink);
    decryptPayload(uplink);

    // Repeats over the limit, or unconfirmed repeats, stop here without opening windows.
    if (uplink.repeat && !isRepeatAnswered(uplink)) return;
    // Example: a previous uplink at 10,000 ms and now 10,400 gives 400 ms, so no windows open.
    const bool windowsOpened = elapsed(uplink.previousUplinkTime, uplink.now) > REPEAT_WINDOW_MS;
    if (windowsOpened && links.openReceiveWindows) links.openReceiveWindows(device, frame);
    if (uplink.repeat) {
        // rx_dups counts only repeats that opened windows; repeats never reach recording or
        // publishing.
        if (windowsOpened) addCount(networkStatistics().rx_dups);
        return;
    }

    // Recording may be thinned out; publishing happens for every non-repeated uplink.
    if (isRecorded(uplink)) record(uplink);
    publish(uplink);
}
