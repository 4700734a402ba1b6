/*
 * Takes a LoRaWAN join request from its arrival to the hand-over of a join accept.
 * ProcessJoinRequest builds a JoinContext from the frame and the gateway's rxpk, publishes and
 * counts the request, then stops it on the EUI filters, a recently seen DevNonce, an all-zero or
 * all-one DevEUI, a root key whose MIC does not match, or a DevNonce the device already used. A
 * request that survives gets class defaults and its device and session rows. answer then builds,
 * encrypts and queues the accept while the device's transmit lock is held. The outcomes found here
 * are written through JoinContext::record into the join server exchange log.
 */
#include "Lora/JoinRequest.h"

#include <rapidjson/document.h>

#include <mutex>
#include <optional>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Database/SqlConnection.h"
#include "JoinContext.h"
#include "Lora/DevNonceHistory.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinRequestFilter.h"
#include "Lora/JoinServerLog.h"
#include "Lora/MacLinks.h"
#include "Lora/Provisioning.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/RecentJoinRequests.h"
#include "Util/StatisticsCount.h"
#include "UplinkEvent.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "Util/InlineJsonDocument.h"

namespace {

// Offsets in a join request.
constexpr std::size_t JOIN_EUI_OFFSET = 1;
// Each EUI is eight bytes, so the DevEUI starts right after the JoinEUI (1 + 8), and the two
// DevNonce bytes start right after the DevEUI (9 + 8).
constexpr std::size_t DEV_EUI_OFFSET = 9;
constexpr std::size_t DEV_NONCE_OFFSET = 17;
// The MIC is the frame's last four bytes and is not part of the signed data.
constexpr std::size_t MIC_SIZE = 4;

// An EUI sent least significant byte first.
Lora::EUI reversedEui(const uint8_t* bytes) {
    // Reverses the bytes: wire bytes 01 02 … 08 give the EUI 08 07 … 01, because bytes[SIZE - 1]
    // becomes the first byte.
    uint8_t ordered[Lora::EUI::SIZE];
    for (std::size_t i = 0; i < Lora::EUI::SIZE; ++i) ordered[i] = bytes[Lora::EUI::SIZE - 1 - i];
    return Lora::EUI::fromBytes(ordered);
}

std::string eventPayload(const JoinContext& join) {
    // The copied rxpk is turned into an empty object when it is not one, so that the four members
    // can be added. The text is built once and reused by every MQTT message and by the hand-over.
    InlineJsonDocument event;
    event.CopyFrom(join.rxpk, event.GetAllocator());
    if (!event.IsObject()) event.SetObject();
    rapidjson::Document::AllocatorType& allocator = event.GetAllocator();
    event.AddMember("deveui", rapidjson::Value(join.devEui.text().c_str(), allocator), allocator);
    event.AddMember("joineui", rapidjson::Value(join.joinEui.text().c_str(), allocator), allocator);
    event.AddMember("nonce", static_cast<unsigned>(join.devNonce), allocator);
    event.AddMember("gweui", rapidjson::Value(join.gatewayText.c_str(), allocator), allocator);
    return UplinkEvent::compactText(event);
}

void logRequest(const JoinContext& join) {
    const Lora::ReceivedFrame& frame = join.frame;
    // Only the signed part is logged. A 23-byte frame logs 19 bytes, and a frame of four bytes or
    // fewer logs nothing instead of wrapping around.
    const std::size_t signedLength = frame.length > MIC_SIZE ? frame.length - MIC_SIZE : 0;
    NRV_LOG_DEBUG("GW:%s|JOINREQ-RX|%s", join.gatewayText.c_str(), NRV::Text::formatHex(frame.data, signedLength).c_str());
    NRV_LOG_DEBUG("GW:%s|DEV-EUI|%s", join.gatewayText.c_str(), join.devEui.text().c_str());
    NRV_LOG_DEBUG("GW:%s|JOIN-EUI|%s", join.gatewayText.c_str(), join.joinEui.text().c_str());
    NRV_LOG_DEBUG("GW:%s|DEV-NONCE|%04x", join.gatewayText.c_str(), join.devNonce);
}

// The traffic manager's EUI filters; false when the request is refused.
bool passesFilters(const JoinContext& join) {
    const std::shared_ptr<const Json::Value> policy = joinRequestFilterPolicy();
    // Filtering applies only when the policy is an object whose "enabled" member is the boolean
    // true; anything else lets every request through.
    const Json::Value& enabled = policy->isObject() ? (*policy)["enabled"] : Json::Value::nullSingleton();
    if (!(enabled.isBool() && enabled.asBool())) return true;
    const auto filters = [&policy](const std::string& key) { return policy->find(key.data(), key.data() + key.size()); };
    const Json::Value* joinFilters = filters("join_eui_filters");
    // A missing, non-array or empty list restricts nothing. The Join EUI list is checked before
    // the Dev EUI list, and only the first failure is recorded.
    if (joinFilters != nullptr && joinFilters->isArray() && !joinFilters->empty() &&
        !Lora::matchesFilterList(join.joinEui, *joinFilters)) {
        NRV_LOG_INFO("GW:%s|JOINREQ-RX|Request did not pass Join EUI filter, [%s]", join.gatewayText.c_str(),
                     join.joinEui.text().c_str());
        join.record("Failed Join EUI Filter");
        return false;
    }
    const Json::Value* devFilters = filters("dev_eui_filters");
    if (devFilters != nullptr && devFilters->isArray() && !devFilters->empty() &&
        !Lora::matchesFilterList(join.devEui, *devFilters)) {
        NRV_LOG_INFO("GW:%s|JOINREQ-RX|Request did not pass Dev EUI filter, [%s]", join.gatewayText.c_str(),
                     join.devEui.text().c_str());
        join.record("Failed Dev EUI Filter");
        return false;
    }
    return true;
}

void refuseDuplicate(const JoinContext& join, const char* text) {
    NRV_LOG_INFO("GW:%s|JOINREQ-RX|%s", join.gatewayText.c_str(), text);
    join.record("Duplicate Dev Nonce");
    addCount(networkStatistics().rx_join_dups);
}

// The class the device gets a default network profile for.
void applyClassDefaults(JoinContext& join) {
    // A profile the key lookup already set is kept. An empty class counts as "A". Any class other
    // than A, B or C is left with no profile.
    if (!join.networkProfileId.empty()) return;
    if (join.deviceClass == "A" || join.deviceClass.empty()) {
        join.deviceClass = "A";
        join.networkProfileId = "DEFAULT-CLASS-A";
    } else if (join.deviceClass == "B") {
        join.networkProfileId = "DEFAULT-CLASS-B";
    } else if (join.deviceClass == "C") {
        join.networkProfileId = "DEFAULT-CLASS-C";
    }
}

void sendCloudReport(const JoinContext& join) {
    // Both settings must be true. When a cloud link is missing or it returns false, the result is
    // only a debug line, and the join goes on.
    if (!ConfigValues::isTrue("network", "kelpEnabled") || !ConfigValues::isTrue("network", "kelpLocalJoinMetadata"))
        return;
    const MacLinks& links = macLinks();
    if (!links.sendCloudRequest || !links.sendCloudRequest(JoinSteps::cloudReport(join)))
        NRV_LOG_DEBUG("KELP request failed");
}

// Steps from the built join accept to its hand-over; the device's transmit
// lock is held.
void answer(JoinContext& join) {
    // buildJoinAccept runs before encryptJoinAccept. The event payload goes to two topics: the
    // device's own topic and the topic of the gateway followed by the device.
    JoinSteps::buildJoinAccept(join);
    const std::string deviceEui = join.devEui.text();
    queueMqttText(deviceEui, "packet_recv", join.eventPayload);
    queueMqttText(join.gatewayText + "/" + deviceEui, "packet_recv", join.eventPayload);

    // The device is marked as having a transmit pending before the accept is encrypted and queued.
    join.device->setTransmitPending(true);
    JoinSteps::encryptJoinAccept(join);
    // elapsedMs is measured before queueing, so the recorded time covers processing up to the
    // hand-over, not the transmission.
    join.elapsedMs = monotonicMs() - join.startMs;
    NRV_LOG_TRACE("Queue %d bytes", static_cast<int>(join.joinAccept.length));
    const MacLinks& links = macLinks();
    // A missing queue link counts as a failure. The device's topic gets "down_dropped", and
    // completeJoin and the cloud report are skipped.
    if (!links.queueJoinAccept || !links.queueJoinAccept(*join.device, join.joinAccept)) {
        NRV_LOG_WARNING("ED:%s|JOINREQ-FAIL|Failed to queue join accept", join.deviceText().c_str());
        queueMqttText(deviceEui, "down_dropped", join.eventPayload);
        join.record("Dropped");
        return;
    }
    {
        // The completion takes the device again, as a join server's answer
        // does on its own thread.
        std::lock_guard<NRV::Lock> again(join.device->transmitLock());
        // The last argument is false here; the join server path passes true.
        if (links.completeJoin) links.completeJoin(*join.device, join.frame, false);
        sendCloudReport(join);
    }
    join.record("Success");
}

}  // namespace

JoinContext::JoinContext(Lora::ReceivedFrame& receivedFrame, const rapidjson::Value& rxpkObject)
    : frame(receivedFrame), rxpk(rxpkObject), startMs(monotonicMs()) {
    gatewayText = euiText(frame.reception.gatewayEui);
    joinEui = reversedEui(frame.data + JOIN_EUI_OFFSET);
    devEui = reversedEui(frame.data + DEV_EUI_OFFSET);
    appEui = joinEui;
    // The DevNonce is little endian: the bytes 34 12 give 0x1234.
    devNonce = static_cast<uint16_t>(frame.data[DEV_NONCE_OFFSET] | (frame.data[DEV_NONCE_OFFSET + 1] << 8));
    netId = parseNetId(configText("lora", "netID"));
    // NetID bytes go most significant first: netId 0x00ABCD gives 00 AB CD.
    netIdBytes[0] = static_cast<uint8_t>(netId >> 16);
    netIdBytes[1] = static_cast<uint8_t>(netId >> 8);
    netIdBytes[2] = static_cast<uint8_t>(netId);
}

void JoinContext::record(const char* outcome) const {
    // Whatever request and response the context holds are logged with the outcome.
    Lora::logJoinServerExchange(request, response, devEui, joinEui, devNonce, elapsedMs, outcome);
}

void ProcessJoinRequest(Lora::ReceivedFrame& frame, const rapidjson::Value& rxpk) {
    JoinContext join(frame, rxpk);
    // The payload is published and the request counted before any filter, so refused requests
    // still appear in both.
    join.eventPayload = eventPayload(join);
    queueMqttText(join.devEui.text(), "join_request", join.eventPayload);
    addCount(networkStatistics().rx_joins);
    logRequest(join);

    if (!passesFilters(join)) return;
    Lora::RecentJoinRequests& recent = Lora::recentJoinRequests();
    // The recent-request check runs before the MIC check, so it can refuse a request before any
    // key is tried.
    if (recent.isRecent(join.joinEui, join.devEui, join.devNonce, join.startMs)) {
        refuseDuplicate(join, "Tossing join request with duplicate nonce");
        return;
    }
    // All-zero and all-one DevEUIs are refused: 0 and UINT64_MAX.
    if (join.devEui.value() == 0 || join.devEui.value() == UINT64_MAX) {
        NRV_LOG_INFO("GW:%s|JOINREQ-RX|Tossing join request with invalid eui", join.gatewayText.c_str());
        join.record("Invalid DevEUI");
        return;
    }
    // STOPPED means findRootKey has already refused the request or handed it to the join server,
    // so local processing ends.
    if (JoinSteps::findRootKey(join) != JoinSteps::RootKey::FOUND) return;

    // Only a request whose MIC was checked is remembered, and a DevNonce the
    // device has used before is never accepted again.
    recent.record(join.joinEui, join.devEui, join.devNonce, join.startMs);
    // The used-DevNonce check runs after recent.record, so a repeat of this request is refused as
    // recent even when this one is refused as used.
    if (Lora::isDevNonceUsed(join.devEui, join.devNonce)) {
        refuseDuplicate(join, "Tossing join request with used nonce");
        return;
    }

    applyClassDefaults(join);
    // The rows of the device and its session, and the used DevNonce, are
    // committed together, in one wait, before the accept leaves: a replay
    // after a crash still finds the DevNonce.
    ILoraDatabase* database = currentDatabase();
    // With no database the connection is null, and DeferredWrites is given null.
    SqlDb::Connection* connection = database != nullptr ? &database->connection() : nullptr;
    SqlDb::DeferredWrites writes(connection);
    // setUpDevice runs before the device lock is taken, since join.device is used to reach that
    // lock.
    if (!JoinSteps::setUpDevice(join)) return;
    // The restarted session's rows go out together too, with one wait once
    // the device is let go (declared first, so it ends last).
    std::optional<SqlDb::DeferredWrites> sessionStart;
    // This guard is still held when answer takes the same lock again for completeJoin.
    std::lock_guard<NRV::Lock> deviceLock(join.device->transmitLock());
    JoinSteps::setUpSession(join);
    // The device and session rows are committed before answer queues the accept.
    writes.commit();
    // Session writes made during answer are deferred into sessionStart. They go out after
    // deviceLock is released, because sessionStart was declared before it.
    sessionStart.emplace(connection);
    answer(join);
}
