/*
 * Serves the loraNetwork settings through the generic controller. It adds whitelist device lookup
 * by DevEUI, masked logging of edits, data migration and a network-server restart on apply. A path
 * element after loraNetwork/whitelist/devices longer than eight characters is taken as a DevEUI
 * and replaced by the matching device's index before the base edit or remove runs; shorter
 * elements are used as indexes. doMigrate merges the stored settings into the destination,
 * rewrites fields of older data versions first, and stamps the model's version.
 */
#include "controllers/lora/LoraNetworkController.h"

#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/lora/LoraNetwork.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "loraNetwork";
const char* const DEVICES_PATH = "loraNetwork/whitelist/devices";
const char* const NETWORK_SERVER_SCRIPT = "/etc/init.d/radiocore";
// Path elements this long are DevEUIs; shorter ones are indexes.
const std::size_t MAX_INDEX_LENGTH = 8;
// Older data versions that need their own fix-ups.
const unsigned DATABASE_SETTING_VERSION = 13;
// Data below each threshold gets that threshold's fix-up in doMigrate; data without a version gets
// both.
const unsigned PUBLIC_NUMBER_VERSION = 12;

bool isDeviceElement(const std::vector<std::string>& elements) {
    // Only a fourth element longer than an index counts as a device key.
    return elements.size() >= 4 && elements[1] == "whitelist" && elements[3].size() > MAX_INDEX_LENGTH;
}

// The index of the first whitelisted device with the key; -1 when none.
int findDeviceIndex(const Json::Value& devices, const std::string& key) {
    if (!devices.isArray()) return -1;
    for (Json::ArrayIndex index = 0; index < devices.size(); ++index) {
        // Entries that are not objects, or that have no text deveui, are passed over.
        const Json::Value& deveui = devices[index].isObject() ? devices[index]["deveui"] : Json::Value::nullSingleton();
        // Both sides are normalised by deviceKey, so dashes and letter case do not matter.
        if (deveui.isString() && LoraNetworkController::deviceKey(deveui.asString()) == key)
            return static_cast<int>(index);
    }
    return -1;
}

// A failed merge is logged and the migration goes on; the caller answers
// the outcome of its last merge.
bool mergeLogged(Json::Value& base, const Json::Value& changes) {
    int32_t code = 0;
    std::string error;
    if (NRV::API::Model::mergeChecked(base, changes, code, error, true)) return true;
    NRV_LOG_WARNING("[CONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code, ENTRY_POINT);
    return false;
}

}  // namespace

LoraNetworkController::LoraNetworkController() : Controller(Builder(ENTRY_POINT, ENTRY_POINT).build()) {}

LoraNetworkController::~LoraNetworkController() = default;

std::string LoraNetworkController::deviceKey(const std::string& deveui) {
    // "00-80-00-00-04-00-AB-CD" gives "008000000400abcd"; other separators such as ":" stay in the
    // key.
    std::string key;
    for (char c : deveui)
        if (c != '-') key += c;
    return Text::toLowerCase(key);
}

bool LoraNetworkController::findWhitelistDevice(const std::string& path, Json::Value& device) {
    const std::vector<std::string> elements = Text::split(path, '/');
    // Only paths of exactly four elements name one device; deeper paths answer false and leave
    // device untouched.
    if (elements.size() != 4) return false;
    if (elements[3].size() > MAX_INDEX_LENGTH) {
        const Json::Value devices = getReadDatabase().get(DEVICES_PATH, Json::Value::nullSingleton());
        const int index = findDeviceIndex(devices, deviceKey(elements[3]));
        if (index < 0) return false;
        device = devices[index];
        return true;
    }
    // An index element reads the path directly and always answers true; a missing entry comes back
    // as the null default.
    device = getReadDatabase().get(path, Json::Value::nullSingleton());
    return true;
}

bool LoraNetworkController::doGet(const std::string& path, const Json::Value&) {
    Json::Value value;
    // Device paths ignore the lookup's result: a failed lookup leaves value null, and the check
    // below turns that into a 404.
    if (Text::startsWith(path, std::string(DEVICES_PATH) + "/"))
        findWhitelistDevice(path, value);
    else
        value = getReadDatabase().get(path, Json::Value::nullSingleton());
    if (value.isNull()) {
        response.setError("LoraNetwork [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(value);
    return true;
}

bool LoraNetworkController::resolveDevicePath(const std::string& path, std::string& resolved) {
    resolved = path;
    const std::vector<std::string> elements = Text::split(path, '/');
    if (!isDeviceElement(elements)) return true;
    // For ".../devices/0080000000000001/class", with that device at index 3, the resolved path is
    // ".../devices/3". The lookup reads getDatabase, unlike doGet, which reads getReadDatabase.
    const std::string key = deviceKey(elements[3]);
    const int index = findDeviceIndex(getDatabase().get(DEVICES_PATH, Json::Value::nullSingleton()), key);
    if (index < 0) {
        // The 404 names the normalised key, not the text as sent.
        response.setError("LoRa Device [" + key + "] not found", 404);
        return false;
    }
    // Elements after the device are not used: the whole device is changed.
    resolved = std::string(DEVICES_PATH) + "/" + std::to_string(index);
    return true;
}

bool LoraNetworkController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // Settings carry keys and pass phrases: the log shows them masked.
    NRV_LOG_DEBUG("[LoraNetworkController] PUT [%s] data: %s", NRV::Text::forLog(path).c_str(),
                  NRV::Text::forLog(NRV::API::LogRedaction::redactJson(data).toStyledString()).c_str());
    std::string resolved;
    // A DevEUI that matches no device stops here with the 404 already set.
    if (!resolveDevicePath(path, resolved)) return false;
    return Controller::doEdit(resolved, data, request);
}

bool LoraNetworkController::doRemove(const std::string& path, const Json::Value& request) {
    std::string resolved;
    if (!resolveDevicePath(path, resolved)) return false;
    return Controller::doRemove(resolved, request);
}

bool LoraNetworkController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    NRV_LOG_INFO("[LoraNetworkController] entering doMigrate");
    // The destination must be an object or null; operator[] below turns null into an object
    // holding the entry point.
    if (!destination.isObject() && !destination.isNull()) return false;
    Json::Value& base = destination[ENTRY_POINT];
    const Json::Value* stored = NRV::API::findMember(delta, ENTRY_POINT);
    // With no stored settings, or non-object ones, the changes are an empty object, so the merge
    // adds nothing from the stored data.
    Json::Value changes = stored != nullptr ? *stored : Json::Value(Json::objectValue);
    if (!changes.isObject()) changes = Json::Value(Json::objectValue);
    // A base without a version stamp takes the changes as they are, with no version fix-ups.
    if (!base.isObject() || !base.isMember("__v")) {
        NRV_LOG_INFO("[LoraNeworkController] No migration work needed");
        const bool merged = mergeLogged(base, changes);
        // Stored settings that are no object stay as they are.
        if (base.isObject()) base["__v"] = LoraNetwork::VERSION;
        return merged;
    }
    // A missing or non-integer version counts as older than both thresholds.
    const bool versioned = changes.isMember("__v") && changes["__v"].isIntegral();
    const int64_t version = versioned ? changes["__v"].asInt64() : 0;
    NRV_LOG_INFO("[LoraNetworkController] currentData version = %d", static_cast<int>(version));
    NRV_LOG_INFO("[LoraNetworkController] defaultData version = %d", base["__v"].isIntegral() ? base["__v"].asInt() : 0);
    // The base's database setting overwrites the stored one.
    if (!versioned || version < DATABASE_SETTING_VERSION) {
        // The database setting of older versions no longer applies.
        if (base.isMember("db")) changes["db"] = base["db"];
        const Json::Value* lora = NRV::API::findMember(changes, "lora");
        const Json::Value* mode = lora != nullptr ? NRV::API::findMember(*lora, "packetForwarderMode") : nullptr;
        const Json::Value* config = lora != nullptr ? NRV::API::findMember(*lora, "packetForwarderConfig") : nullptr;
        // A stored manual forwarder setup (mode true and a non-empty config) turns on
        // packetForwarder.manualMode, unless packetForwarder exists but is not an object.
        if (mode != nullptr && mode->isBool() && mode->asBool() && config != nullptr && config->isString() &&
            !config->asString().empty() && (!changes.isMember("packetForwarder") || changes["packetForwarder"].isObject()))
            changes["packetForwarder"]["manualMode"] = true;
    }
    if (!versioned || version < PUBLIC_NUMBER_VERSION) {
        Json::Value* network = NRV::API::findMember(changes, "network");
        Json::Value* isPublic = network != nullptr ? NRV::API::findMember(*network, "public") : nullptr;
        // A boolean public becomes 1 or 0, matching the unsigned kind the model checks; other
        // values are left as they are.
        if (isPublic != nullptr && isPublic->isBool()) *isPublic = isPublic->asBool() ? 1 : 0;
    }
    // The merge result is returned, and the version stamp below is written either way.
    const bool merged = mergeLogged(base, changes);
    base["__v"] = LoraNetwork::VERSION;
    return merged;
}

bool LoraNetworkController::doApplyNow() {
    // The restart runs in the background, so success means it was launched.
    return NRV::System::runShell(NRV::System::shellCommand(NETWORK_SERVER_SCRIPT, {"restart"}) + " &") == 0;
}

bool LoraNetworkController::isSupported(const std::string&, const Json::Value&) {
    // Every path and every data set is supported exactly when the device has the network-server
    // capability.
    return System().hasCapability(SystemRecord::CAPABILITY_LORA_NETWORK_SERVER);
}

}  // namespace GWX
}  // namespace NRV
