// The relay's replies and the check-in answer.
#include "Cloud/CloudAnswers.h"

#include <memory>
#include <mutex>

#include "Cloud/CloudClient.h"
#include "Cloud/RemoteManagement.h"
#include "Database/LoraDatabase.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/EUI.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinRequestFilter.h"
#include "Lora/MacLinks.h"
#include "Lora/SpectralScan.h"
#include "Process/SecretMask.h"
#include "nrv/Logger.h"
#include "nrv/DefaultJson.h"
#include "nrv/JsonNesting.h"
#include "nrv/Text.h"

namespace {

// A check-in interval from the service is applied only when it is strictly greater than this, so
// 60 itself is refused while 61 becomes 61000 ms.
const uint64_t SHORTEST_SERVICE_INTERVAL_SECONDS = 60;

// Guards scanUpdatedAt, which is written when spectral scan settings arrive with a reply and read
// when the check-in request is built.
std::mutex scanTimeMutex;
// Stays default-constructed until the first spectral scan settings are applied; the check-in reads
// its `valid` flag to tell the two cases apart.
TimeRecord scanUpdatedAt;

// Accepts both the wrapped {"data":{"attributes":...}} form and the bare object. The result is a
// reference into `answer`, so it lives only as long as `answer`, and callers still check that it
// is an object.
const Json::Value& attributesOrSelf(const Json::Value& answer) {
    if (answer.isObject() && answer["data"].isObject() && answer["data"].isMember("attributes"))
        return answer["data"]["attributes"];
    return answer;
}

// Ignores a list that is not an array and skips each element that is not an object. Because
// `handle` is a plain function pointer, it cannot be a capturing lambda.
void forEachObject(const Json::Value& list, void (*handle)(const Json::Value&)) {
    if (!list.isArray()) return;
    for (const Json::Value& element : list)
        if (element.isObject()) handle(element);
}

// Produces a JSON array of gateway EUI texts. When no gateway view is linked, the result is the
// text of an empty array.
std::string gatewayListText() {
    Json::Value gateways(Json::arrayValue);
    if (GatewayView* view = macLinks().gateways) {
        for (uint64_t eui : view->gatewayEuis()) gateways.append(Lora::EUI::fromValue(eui).text());
    }
    return Json::writeString(Json::StreamWriterBuilder(), gateways);
}

// A device the service has moved to another gateway: its applications hear
// of it, and this server forgets it.
void forgetMovedDevice(const std::string& text) {
    ILoraDatabase* database = currentDatabase();
    DeviceMemoryList* devices = currentDeviceList();
    // Without a database or a device list there is nothing to forget, so it returns quietly.
    if (database == nullptr || devices == nullptr) return;
    const Lora::EUI deviceEui(text);
    uint32_t devAddr = 0;
    // The EUI is mapped to a device address through the database, and an EUI the database does not
    // know ends here.
    if (!database->getDeviceAddress(deviceEui, devAddr)) return;
    std::shared_ptr<Device> device = devices->find(devAddr);
    if (!device) return;
    NRV_LOG_INFO("ED:%s|Moved to another gateway by the cloud service", deviceEui.text().c_str());
    // The topic is "<appeui>/<deveui>". It is queued while the device is still held, so its
    // session can still be read.
    queueMqttText(device->session().appeui.text() + "/" + deviceEui.text(), "moved", gatewayListText());
    // Removal comes last, after the notice is queued, and uses the address found above.
    devices->remove(devAddr, true);
}

void applySpectralScanSettings(const Json::Value& settings) {
    // The settings are loaded outside the lock; the lock covers only the timestamp.
    spectralScanSettings.loadConfig(attributesOrSelf(settings));
    TimeRecord now;
    currentUtcTime(now);
    // The stored stamp always has a zero microsecond field.
    now.microsecond = 0;
    std::lock_guard<std::mutex> guard(scanTimeMutex);
    scanUpdatedAt = now;
}

void applyJoinRequestFilter(const Json::Value& policy) {
    const Json::Value& type = policy["type"];
    // Only policies of type "join-request-filter" that carry both filter lists are applied. Every
    // other policy in the list is skipped without a log entry.
    if (!type.isString() || type.asString() != "join-request-filter") return;
    if (!policy.isMember("join_eui_filters") || !policy.isMember("dev_eui_filters")) return;
    Json::Value replacement = policy;
    // The copy lets "enabled" default to true when it is absent, while an explicit false is kept.
    if (!replacement.isMember("enabled")) replacement["enabled"] = true;
    setJoinRequestFilterPolicy(replacement);
}

}  // namespace

TimeRecord spectralScanUpdatedAt() {
    // Returns a copy taken under the lock, so the caller never reads a half-written stamp.
    std::lock_guard<std::mutex> guard(scanTimeMutex);
    return scanUpdatedAt;
}

void handleKelpMessage(const std::string&, const std::string& payload) {
    // The topic is unused, and an empty payload is dropped without a warning.
    if (payload.empty()) return;
    Json::Value reply;
    std::string errors;
    const bool parsed = NRV::parseJson(payload, reply, errors);
    // Picks the reason that is logged. A parsed non-object gives "not a JSON object", a nesting
    // error gives the parser's message, and any other parse failure gives "not JSON". The payload
    // text itself is never logged.
    if (!parsed || !reply.isObject()) {
        // A reply lost here is a relay call that never completes: worth a
        // warning, with the reason rather than the text.
        const std::string reason = parsed                             ? std::string("not a JSON object")
                                   : NRV::isJsonNestingError(errors) ? errors
                                                                     : std::string("not JSON");
        NRV_LOG_WARNING("Failed to parse Kelp message (%zu bytes): %s", payload.size(), reason.c_str());
        return;
    }
    // Replies carry account keys and application credentials.
    NRV_LOG_TRACE("KELP message received %s",
                  NRV::Text::forLog(Json::writeString(Json::StreamWriterBuilder(), maskSecrets(reply))).c_str());
    // Both keys are required. A "path" that is not a string becomes empty, so none of the handlers
    // below match it.
    if (!reply.isMember("path") || !reply.isMember("result")) {
        NRV_LOG_INFO("Failed to Kelp message missing 'path' or 'result'");
        return;
    }
    const std::string path = reply["path"].isString() ? reply["path"].asString() : std::string();
    const Json::Value& result = reply["result"];
    // A Json::Exception thrown by one handler skips the handlers after it for this reply, while
    // the changes of earlier handlers stay applied.
    try {
        // Independent tests: one path may name several kinds of record.
        if (path.find("application_networks") != std::string::npos) handleApplicationNetworkAnswer(result);
        if (path.find("device_profiles") != std::string::npos) handleDeviceProfileAnswer(result);
        if (path.find("network_profiles") != std::string::npos) handleNetworkProfileAnswer(result);
        if (path.find("check_in") != std::string::npos) handleCheckInAnswer(result);
    } catch (const Json::Exception& exception) {
        // Runs on the MQTT client's thread, which must outlive any reply.
        NRV_LOG_INFO("Kelp message for '%s' not applied: %s", NRV::Text::forLog(path).c_str(),
                     NRV::Text::forLog(exception.what()).c_str());
    }
}

void handleCheckInAnswer(const Json::Value& result) {
    // Nothing is applied unless data.attributes is an object. Each attribute below is applied on
    // its own and may be absent.
    if (!result.isObject() || !result["data"].isObject() || !result["data"]["attributes"].isObject()) return;
    const Json::Value& attributes = result["data"]["attributes"];

    const Json::Value& interval = attributes["check_in_interval"];
    // The value must be an unsigned 64-bit integer. For example 3600 becomes 3600000 ms, while a
    // string, a negative number or 60 leaves the interval unchanged.
    if (interval.isUInt64() && interval.asUInt64() > SHORTEST_SERVICE_INTERVAL_SECONDS)
        setCheckInIntervalMs(interval.asUInt64() * 1000);

    if (attributes["fleet_ora"].isObject()) applyRemoteManagement(attributes["fleet_ora"]);

    const Json::Value& moved = attributes["moved_end_devices"];
    // Entries that are not strings are skipped; every string entry is handled by
    // forgetMovedDevice.
    if (moved.isArray()) {
        for (const Json::Value& device : moved)
            if (device.isString()) forgetMovedDevice(device.asString());
    }

    forEachObject(attributes["device_profiles"], handleDeviceProfileAnswer);
    forEachObject(attributes["network_profiles"], handleNetworkProfileAnswer);
    forEachObject(attributes["application_networks"], handleApplicationNetworkAnswer);
    if (attributes["spectral_scan"].isObject()) applySpectralScanSettings(attributes["spectral_scan"]);
    forEachObject(attributes["policies"], applyJoinRequestFilter);
}
