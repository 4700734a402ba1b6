// One join through the remote join server: the JoinReq message, the HTTP
// exchange, the deadline of the second join-accept window, and the session
// that a timely "Success" answer installs.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <random>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DeviceProfileLinks.h"
#include "Device/ProfileLists.h"
#include "JoinContext.h"
#include "Lora/ChannelPlan.h"
#include "Lora/CloudRecordRequests.h"
#include "Lora/EventQueue.h"
#include "Lora/FrameTexts.h"
#include "Lora/GatewayReports.h"
#include "Lora/JoinRequest.h"
#include "Lora/JoinServer.h"
#include "Lora/JoinServerLog.h"
#include "Lora/KeyFingerprint.h"
#include "Lora/MacLinks.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/ScheduleTiming.h"
#include "Process/ProcessIdentity.h"
#include "Process/SharedHttp.h"
#include "Util/StatisticsCount.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "Util/HttpJson.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// The second join-accept window opens this long after the first.
constexpr uint64_t SECOND_WINDOW_AFTER_FIRST_MS = 1000;
// An EUI is eight bytes, so it is sixteen hex digits once separators are removed.
constexpr std::size_t EUI_HEX_DIGITS = 16;

// Returns null when the value is not an object or lacks the member, so callers never create
// members by reading.
const Json::Value* objectMember(const Json::Value& object, const char* name) {
    if (!object.isObject() || !object.isMember(name)) return nullptr;
    return &object[name];
}

std::string textMember(const Json::Value& object, const char* name) {
    const Json::Value* value = objectMember(object, name);
    return value != nullptr && value->isString() ? value->asString() : std::string();
}

// A missing or non-integer setting gives 0.
int64_t loraNumber(const char* key) {
    const Json::Value* value = ConfigValues::member("lora", key);
    return value != nullptr && value->isInt64() ? value->asInt64() : 0;
}

// Each thread seeds its own generator once. The mask clears the sign bit, so IDs range from 0 to
// 2^31 − 1.
int32_t transactionId() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<int32_t>(generator() & 0x7FFFFFFFu);
}

// '-' and ':' separators are removed first: "00-11-22-33-44-55-66-77" leaves 16 hex digits and
// passes.
bool readsAsEui(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; }), text.end());
    return text.size() == EUI_HEX_DIGITS &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The deadline of an answer: the second join-accept window must still be
// bookable.
uint64_t answerDeadlineMs() {
    // With a join-accept delay of 5000 ms and a network lead time of 200 ms, the answer must
    // arrive within 5000 + 1000 − 200 = 5800 ms of startMs.
    return receiveDelays.joinAcceptDelayMs + SECOND_WINDOW_AFTER_FIRST_MS - Lora::networkLeadTimeMs();
}

// --- The request -------------------------------------------------------------

Json::Value baseMessage(const JoinServerHandOver& handOver) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // rx1DatarateOffset fills the high four bits and rx2Datarate the low four. An offset of 2 and
    // a rate of 8 give 0x28, sent as "28".
    const int64_t downlinkSettings = ((loraNumber("rx1DatarateOffset") << 4) & 0xF0) | (loraNumber("rx2Datarate") & 0x0F);
    Json::Value message(Json::objectValue);
    message["MessageType"] = "JoinReq";
    // SenderID and ReceiverID are 0, and the whole frame, MIC included, goes as PHYPayload.
    message["TransactionID"] = transactionId();
    message["SenderID"] = 0;
    message["ReceiverID"] = 0;
    message["DevEUI"] = handOver.devEui.plainText();
    message["DLSettings"] = uint64ToHex(static_cast<uint64_t>(downlinkSettings), 2);
    message["RxDelay"] = Json::Int(JoinSteps::receiveDelay() & 0x0F);
    message["ProtocolVersion"] = "1.0";
    message["MACVersion"] = "1.0.2";
    message["PHYPayload"] = bytesToHex(handOver.frame.data, handOver.frame.length, true);
    message["DevAddr"] = uint64ToHex(handOver.devAddr, 8);
    message["HNetID"] = Json::UInt(parseNetId(configText("lora", "netID")));
    // The CFList is empty when no channel plan is loaded. addListedDeviceMembers may replace it
    // later.
    message["CFList"] = plan != nullptr ? plan->getCfListHex() : std::string();
    const Json::Value* vendorId = ConfigValues::member("network", "vendorId");
    message["VSExtension"]["VendorID"] = vendorId != nullptr ? *vendorId : Json::Value("");
    // The empty Object is filled afterwards by addListedDeviceMembers and addReceptionMembers.
    message["VSExtension"]["Object"] = Json::Value(Json::objectValue);
    return message;
}

// The listed device's profiles, and for the 64-channel plans its channel
// mask, go with the request.
void addListedDeviceMembers(Device& device, Json::Value& message) {
    // The device's transmit lock is held while its profiles are read. Each profile's own mutex is
    // taken inside it, so the order is device, then profile.
    NRV::LockGuard guard(device.transmitLock());
    Json::Value& object = message["VSExtension"]["Object"];
    if (std::shared_ptr<DeviceProfile> profile = device.findDeviceProfile()) {
        std::lock_guard<std::mutex> profileGuard(profile->mutex());
        object["DeviceProfileID"] = profile->device_profile_id;
        object["DeviceProfileTimestamp"] = profile->updated_at;
        // A listed device's profile overrides the "1.0.2" MACVersion of the base message.
        message["MACVersion"] = profile->mac_version;
    }
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // For devices newer than 1.0.2 on plans without CFList support, the channel mask blocks are
    // written into a zeroed accept buffer. The CFList bytes are cut from that buffer and replace
    // the plan's CFList.
    uint8_t joinAccept[Lora::JOIN_ACCEPT_BUFFER_SIZE] = {};
    if (plan != nullptr && device.getMacVersion() > Device::MAC_1_0_2 && !plan->isCfListSupported() &&
        plan->getLinkAdrChannelMaskBlocks(joinAccept))
        message["CFList"] = bytesToHex(joinAccept + Lora::CFLIST_OFFSET, Lora::CFLIST_SIZE, true);
    if (std::shared_ptr<NetworkProfile> profile = device.findNetworkProfile()) {
        std::lock_guard<std::mutex> profileGuard(profile->mutex());
        object["NetworkProfileID"] = profile->network_profile_id;
        object["NetworkProfileTimestamp"] = profile->updated_at;
    }
}

// The rxpk's radio members; the frame's own reception stands in for any
// the rxpk lacks.
void addReceptionMembers(const Lora::ReceivedFrame& frame, Json::Value& object) {
    // Each number falls back to the frame's own reception when the rxpk lacks it. The SNR is
    // divided by 10, and the frequency 868100000 becomes 868.1.
    const rapidjson::Document& rxpk = frame.rxpk();
    const auto number = [&](const char* name, double fallback) {
        return rxpk.IsObject() && rxpk.HasMember(name) && rxpk[name].IsNumber() ? rxpk[name].GetDouble() : fallback;
    };
    const Lora::ReceivedFrame::Reception& reception = frame.reception;
    // GwEUI is this process's card EUI, not the EUI of the gateway that heard the frame.
    object["GwEUI"] = uint64ToHex(processIdentity().cardEui, 16);
    object["GwSerial"] = macLinks().gatewaySerial;
    object["RSSI"] = static_cast<int>(number("rssi", reception.rssi));
    object["LSNR"] = number("lsnr", reception.snr / 10.0);
    object["freq"] = number("freq", reception.frequency / 1000000.0);
    // An FSK reception gives its bit rate as a number, which goes as it is.
    if (rxpk.IsObject() && rxpk.HasMember("datr") && rxpk["datr"].IsString())
        object["datr"] = rxpk["datr"].GetString();
    else if (rxpk.IsObject() && rxpk.HasMember("datr") && rxpk["datr"].IsNumber())
        object["datr"] = rxpk["datr"].GetDouble();
    else
        object["datr"] = Lora::datarateText(reception.datarate);
}

// Finds the device through the database's DevEUI to DevAddr mapping and then the in-memory list.
// It returns null when either one is missing or the EUI is not stored.
std::shared_ptr<Device> findListedDevice(const Lora::EUI& devEui) {
    ILoraDatabase* database = currentDatabase();
    DeviceMemoryList* list = currentDeviceList();
    uint32_t devAddr = 0;
    if (database == nullptr || list == nullptr || !database->getDeviceAddress(devEui, devAddr)) return nullptr;
    return list->find(devAddr);
}

// --- The answer --------------------------------------------------------------

struct Exchange {
    // This refers to JoinServerRequest's parameter, which outlives the exchange.
    JoinServerHandOver& handOver;
    std::string deviceEui;
    // Non-null when the device was already listed. installSession then reuses it instead of adding
    // a new one.
    std::shared_ptr<Device> listed;

    // Records the outcome with the request and the answer (its keys as
    // fingerprints).
    void record(const char* outcome) const {
        // handOver.response already holds the redacted answer when this runs.
        Lora::logJoinServerExchange(handOver.request, handOver.response, handOver.devEui, handOver.joinEui,
                                    handOver.devNonce, handOver.elapsedMs, outcome);
    }
};

void countRefusal(const std::string& code, const std::string& description) {
    NetworkStatistics& statistics = networkStatistics();
    // Codes are matched in order. A "JoinReqFailed" description that contains both "Nonce" and
    // "Gateway" counts as a nonce refusal, and any unmatched code counts as a plain refusal.
    if (code == "MICFailed") {
        addCount(statistics.rx_joins_nok_mic);
    } else if (code == "UnknownDevEUI") {
        addCount(statistics.rx_joins_nok_unk);
    } else if (code == "JoinReqFailed" && description.find("Nonce") != std::string::npos) {
        addCount(statistics.rx_joins_nok_nonce);
    } else if (code == "JoinReqFailed" && description.find("Gateway") != std::string::npos) {
        addCount(statistics.rx_joins_nok_gw);
    } else {
        addCount(statistics.rx_joins_nok);
    }
}

// What the answer says about the device besides its session.
struct JoinSettings {
    Lora::EUI appEui;
    std::string deviceClass;
    std::string deviceProfileId;
    std::string networkProfileId;
    // deviceInfo starts as an empty object, and storeDeviceInfo skips it while it stays empty.
    Json::Value deviceInfo{Json::objectValue};
};

// True when the list lacks the profile or holds it in a version older than
// the announced one.
template <typename List>
bool isProfileOutdated(List& list, const std::string& id, const Json::Value& endDevice, const char* timestampName) {
    // The list's mutex is taken before the profile's. A profile that is not listed is outdated,
    // and one with no announced timestamp is not.
    std::lock_guard<std::mutex> listGuard(list.mutex());
    const auto profile = list.list().find(id);
    if (!profile) return true;
    const Json::Value* timestamp = objectMember(endDevice, timestampName);
    if (timestamp == nullptr || !timestamp->isString()) return false;
    std::lock_guard<std::mutex> profileGuard(profile->mutex());
    UtcTimeRecord listedTime;
    UtcTimeRecord announcedTime;
    parseIsoTime(listedTime, profile->updated_at);
    parseIsoTime(announcedTime, timestamp->asString());
    return Lora::isTimeBefore(listedTime, announcedTime);
}

void readApplicationNetwork(const Json::Value& object, JoinSettings& settings) {
    const Json::Value* network = objectMember(object, "ApplicationNetwork");
    if (network == nullptr || !network->isObject()) return;
    const Json::Value* eui = objectMember(*network, "EUI");
    if (eui == nullptr || !eui->isString()) return;
    // The application EUI is replaced only when the text reads as an EUI. The database lookup
    // below still runs with the current EUI, which is the join EUI by default.
    if (readsAsEui(eui->asString())) settings.appEui = Lora::EUI(eui->asString());
    ILoraDatabase* database = currentDatabase();
    // When the database has no row for that EUI, the application network is requested from the
    // cloud.
    if (database != nullptr && !database->getApplicationNetworkRowIdByEui(settings.appEui))
        kelpRequestApplicationNetwork(settings.appEui.text());
}

// The profile is asked for by its UUID when the list lacks it or holds an
// older version.
template <typename List>
void refreshProfile(List& list, const Json::Value& endDevice, const char* idName, const char* timestampName,
                    const char* uuidName, bool (*request)(const std::string&), std::string& id) {
    const Json::Value* idValue = objectMember(endDevice, idName);
    if (idValue == nullptr || !idValue->isString()) return;
    // The id is taken from the answer even when no UUID comes with it. The fetch request is made
    // only when a UUID string is present and the listed profile is missing or older.
    id = idValue->asString();
    const Json::Value* uuid = objectMember(endDevice, uuidName);
    if (uuid != nullptr && uuid->isString() && isProfileOutdated(list, id, endDevice, timestampName))
        request(uuid->asString());
}

void readEndDevice(const Json::Value& object, JoinSettings& settings) {
    const Json::Value* endDevice = objectMember(object, "EndDevice");
    if (endDevice == nullptr || !endDevice->isObject()) return;
    // A missing ClassType leaves the class empty, which readJoinSettings later treats as A.
    settings.deviceClass = textMember(*endDevice, "ClassType");
    refreshProfile(deviceProfileList(), *endDevice, "DeviceProfileID", "DeviceProfileTimestamp", "DeviceProfileUUID",
                   kelpRequestDeviceProfile, settings.deviceProfileId);
    refreshProfile(networkProfileList(), *endDevice, "NetworkProfileID", "NetworkProfileTimestamp",
                   "NetworkProfileUUID", kelpRequestNetworkProfile, settings.networkProfileId);
    convertEndDeviceInfo(*endDevice, settings.deviceInfo);
}

JoinSettings readJoinSettings(const Json::Value& answer, const Lora::EUI& joinEui) {
    JoinSettings settings;
    // The join EUI is the default application EUI. Without a VSExtension Object, it and both
    // profile IDs are taken from the network settings instead.
    settings.appEui = joinEui;
    const Json::Value* extension = objectMember(answer, "VSExtension");
    const Json::Value* object = extension != nullptr ? objectMember(*extension, "Object") : nullptr;
    if (object != nullptr && object->isObject()) {
        readApplicationNetwork(*object, settings);
        readEndDevice(*object, settings);
    } else {
        settings.appEui = Lora::EUI(configText("network", "AppEUI"));
        settings.networkProfileId = configText("network", "defaultProfile");
        settings.deviceProfileId = configText("network", "defaultDeviceProfile");
    }
    // A device without a network profile gets its class's default one.
    if (settings.networkProfileId.empty()) {
        if (settings.deviceClass == "A" || settings.deviceClass.empty()) {
            settings.deviceClass = "A";
            settings.networkProfileId = "DEFAULT-CLASS-A";
        } else if (settings.deviceClass == "B") {
            settings.networkProfileId = "DEFAULT-CLASS-B";
        } else if (settings.deviceClass == "C") {
            settings.networkProfileId = "DEFAULT-CLASS-C";
        }
    }
    return settings;
}

std::shared_ptr<Device> addNewDevice(const Exchange& exchange, const JoinSettings& settings,
                                     const JoinServerSession& session) {
    // Returns null when there is no device list, or when addDevice refuses because the DevAddr
    // already belongs to another device.
    DeviceMemoryList* list = currentDeviceList();
    if (list == nullptr) return nullptr;
    const JoinServerHandOver& handOver = exchange.handOver;
    const Json::Value& info = settings.deviceInfo;
    UtcTimeRecord now;
    currentUtcTime(now);
    auto device = std::make_shared<Device>(
        handOver.devAddr, handOver.devEui, handOver.joinEui, settings.appEui, parseNetId(configText("lora", "netID")),
        session.networkKey, session.applicationKey, 0, 0, 0, true, now, settings.deviceProfileId,
        settings.networkProfileId, textMember(info, "name"), textMember(info, "product_id"),
        textMember(info, "serial_number"), textMember(info, "hardware_version"), textMember(info, "firmware_version"));
    if (list->addDevice(device, false)) return device;
    NRV_LOG_ERROR("ED:%s|FWD-JOIN|DevAddr %08X is taken by another device", exchange.deviceEui.c_str(),
                  handOver.devAddr);
    return nullptr;
}

void refreshListedDevice(const Exchange& exchange, Device& device, const JoinSettings& settings) {
    // The caller holds the device's transmit lock. The session's EUIs are updated both in memory
    // and in the database.
    setDeviceProfile(device, settings.deviceProfileId, true);
    setNetworkProfile(device, settings.networkProfileId, true);
    device.session().appeui = settings.appEui;
    device.session().joineui = exchange.handOver.joinEui;
    if (ILoraDatabase* database = currentDatabase())
        database->updateSessionJoinEui(exchange.handOver.devEui, settings.appEui, exchange.handOver.joinEui, true);
}

void storeDeviceInfo(const Exchange& exchange, Device& device, JoinSettings& settings) {
    Json::Value& info = settings.deviceInfo;
    // Nothing is stored for an empty info object. Only name and product_id are copied into the
    // device; the whole object, with deveui added, goes to the database.
    if (info.empty()) return;
    info["deveui"] = exchange.handOver.devEui.text();
    for (const char* name : {"name", "product_id"})
        if (info.isMember(name) && info[name].isString()) device.updateInfoField(name, info[name].asString());
    if (ILoraDatabase* database = currentDatabase()) database->updateDeviceInfo(info);
}

const char* installSession(const Exchange& exchange, JoinSettings& settings, const JoinServerSession& session) {
    JoinServerHandOver& handOver = exchange.handOver;
    // A listed device is reused; otherwise a new one is built with the session keys. If neither is
    // possible, the join is dropped and counted.
    const std::shared_ptr<Device> device = exchange.listed ? exchange.listed : addNewDevice(exchange, settings, session);
    if (!device) {
        addCount(networkStatistics().tx_joins_dropped);
        return "Dropped";
    }
    // The transmit lock is held from here through queueing and completeJoin.
    NRV::LockGuard guard(device->transmitLock());
    if (exchange.listed) refreshListedDevice(exchange, *device, settings);
    storeDeviceInfo(exchange, *device, settings);

    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // The argument is 1 when the loaded plan has a CFList, and 0 otherwise.
    device->applyProfileSettings(plan != nullptr && !plan->getCfListHex().empty() ? 1 : 0);
    device->copyFNwkSIntKey(session.networkKey);
    device->copyAppSEncKey(session.applicationKey);
    NRV_LOG_DEBUG("ED:%s|FWD-JOIN|Session keys %s/%s", exchange.deviceEui.c_str(),
                  Lora::keyFingerprint(session.networkKey).c_str(),
                  Lora::keyFingerprint(session.applicationKey).c_str());
    // The session is saved before the accept is queued, so it stays stored even when queueing
    // fails.
    device->saveSession();

    // The join server encrypted and signed the accept: it goes as it came.
    Lora::Frame joinAccept;
    joinAccept.assign(session.joinAccept.data(), session.joinAccept.size());
    device->setTransmitPending(true);
    const MacLinks& links = macLinks();
    if (!links.queueJoinAccept || !links.queueJoinAccept(*device, joinAccept)) {
        NRV_LOG_WARNING("Failed to queue response");
        queueMqttText(device->session().deveui.text(), "down_dropped", handOver.eventPayload);
        addCount(networkStatistics().tx_joins_dropped);
        return "Dropped";
    }
    // The last argument is true here; the local join path passes false.
    if (links.completeJoin) links.completeJoin(*device, handOver.frame, true);
    // The returned text is the outcome that handleAnswer records.
    return "Success";
}

void handleAnswer(Exchange& exchange, const Json::Value& answer) {
    std::string code;
    std::string description;
    // An answer without a readable result is only logged; it is neither counted nor recorded.
    if (!readJoinServerResult(answer, code, description)) {
        NRV_LOG_WARNING(
            "Invalid response from Join Server [%s]",
            NRV::Text::forLog(Json::writeString(Json::StreamWriterBuilder(), exchange.handOver.response)).c_str());
        return;
    }
    if (code != "Success") {
        NRV_LOG_WARNING("Join Server rejected Join Request");
        countRefusal(code, description);
        // A rejection code that contains "Nonce" is recorded as a duplicate DevNonce; any other
        // code is recorded as it came.
        exchange.record(code.find("Nonce") != std::string::npos ? "Duplicate Dev Nonce" : code.c_str());
        return;
    }
    JoinServerSession session;
    std::string reason;
    if (!readJoinServerSession(answer, session, reason)) {
        // Without usable keys and accept no session is made: a device with
        // zero keys would be listed for nothing.
        NRV_LOG_WARNING("ED:%s|FWD-JOIN|Unusable answer from Join Server: %s", exchange.deviceEui.c_str(),
                        NRV::Text::forLog(reason).c_str());
        addCount(networkStatistics().rx_joins_nok);
        exchange.record("Invalid Response");
        return;
    }
    // Settings are read, and profile fetches may be requested, only after the session has been
    // read successfully.
    JoinSettings settings = readJoinSettings(answer, exchange.handOver.joinEui);
    exchange.record(installSession(exchange, settings, session));
}

}  // namespace

void JoinServerRequest(JoinServerHandOver& handOver) {
    // With the cloud gateway disabled, nothing is sent, counted or recorded.
    if (!gatewayReportSettings().cloudGatewayEnabled) {
        NRV_LOG_INFO("Gateway is disabled, Join Request cannot be sent. Please check your Kelp Account status");
        return;
    }
    // The listed device is looked up before the request is built, because it adds profile and
    // channel members.
    Exchange exchange{handOver, handOver.devEui.text(), findListedDevice(handOver.devEui)};
    NRV_LOG_DEBUG("ED:%s|FWD-JOIN|Sending request to Join Server", exchange.deviceEui.c_str());

    const std::string url = configText("network", "joinServer");
    Json::Value message = baseMessage(handOver);
    if (exchange.listed) addListedDeviceMembers(*exchange.listed, message);
    addReceptionMembers(handOver.frame, message["VSExtension"]["Object"]);
    UtcTimeRecord now;
    currentUtcTime(now);
    message["timestamp"] = formatIsoTimeMicros(now);
    // The token authenticates this request: it is sent, never kept or logged.
    handOver.request = message;
    message["token"] = joinServerToken(processIdentity().gatewayIdentity, message["timestamp"].asString(), url);
    NRV_LOG_TRACE("JoinServer REQUEST BODY: %s",
                  Json::writeString(Json::StreamWriterBuilder(), handOver.request).c_str());

    Json::Value answer;
    // A failed HTTP exchange leaves a null answer. Only the redacted form is kept in
    // handOver.response.
    if (curlJsonRequest(sharedHttp(), url, message, answer, true, "POST") != 0) answer = Json::Value();
    handOver.response = redactedJoinServerAnswer(answer);

    // Elapsed time runs from the frame's startMs, so it includes local processing as well as the
    // HTTP exchange.
    const uint64_t elapsed = monotonicMs() - handOver.startMs;
    const uint64_t deadline = answerDeadlineMs();
    handOver.elapsedMs = elapsed;
    NRV_LOG_DEBUG("Join response received %lu ms, max allowed %lu ms", static_cast<unsigned long>(elapsed),
                  static_cast<unsigned long>(deadline));
    {
        NetworkStatistics& statistics = networkStatistics();
        // The response-time list is shared, so it is appended only under the statistics lock.
        NRV::LockGuard guard(statistics.lock);
        statistics.joinResponseTimes.push_back(static_cast<uint32_t>(elapsed));
    }

    // Only a non-null answer that arrives before the deadline is handled. A late answer is dropped
    // even when it has a session.
    if (elapsed < deadline && !answer.isNull()) {
        handleAnswer(exchange, answer);
    } else if (elapsed > deadline) {
        NRV_LOG_INFO("ED:%s|TOO-LATE|%s", exchange.deviceEui.c_str(), "Join Response too late");
        addCount(networkStatistics().tx_joins_dropped);
        addCount(networkStatistics().rx_joins_too_late);
        queueMqttText(exchange.deviceEui, "down_dropped",
                      "{\"error\":\"Join Response too late, " + std::to_string(elapsed) + " ms\"}");
    } else {
        NRV_LOG_INFO("ED:%s|CHECK-KEY|%s", exchange.deviceEui.c_str(), "Join Request rejected");
        addCount(networkStatistics().rx_joins_nok_mic);
    }
}
