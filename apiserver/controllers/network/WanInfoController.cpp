/*
 * Serves the read-only "waninfo" entry point. doGet picks an answer by the text after the first
 * slash: the current WAN name, the IPv6 WAN name, or a live list. buildWanList builds that list by
 * joining stored entries with the "ni" collection, the PPP and Wi-Fi settings, system capabilities
 * and the helpers from WanInfo. Defaults come from the default layer plus switch interface syncing
 * on devices with an "ethSwitch" capability. doMigrate merges a delta's list into the base
 * layer's.
 */
#include <map>
#include <set>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/network/NetworkInterfaces.h"
#include "controllers/network/WanInfo.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/Wifi.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "waninfo";
const char* const MODEL_NAME = "waninfo";
const char* const COLLECTION = "waninfo";
const char* const KEY_WANS = "wans";
const char* const KEY_NAME = "name";
const char* const KEY_INTERFACE = "interface";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_AVAILABLE = "available";
const char* const KEY_CURRENT = "current";
const char* const KEY_IP = "ip";
const char* const KEY_SUBNET = "subnet";
const char* const KEY_GATEWAY = "gateway";
const char* const KEY_SWITCH_IFACE = "switchVirtualIface";
const char* const SUB_CURRENT_WAN = "currentWan";
const char* const SUB_CURRENT_WAN6 = "currentWan6";
const char* const READ_ONLY = "Unsupported operation! Data is read only.";
const char* const RESET_FAILED = "Failed to reset WANINFO to defaults";
const char* const DEFAULTS_FAILED = "Failed to get WANINFO defaults";

std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Only a present bool true counts; null, missing or non-bool values read as false.
bool isTrue(const Json::Value* value) { return value != nullptr && value->isBool() && value->asBool(); }

// What the system reports of a link that is there: its address and mask
// (when `ifconfig` knows it) and its default route.
void fillAddresses(const std::string& interfaceName, Json::Value& entry) {
    std::string ip;
    std::string mask;
    std::string output;
    // Stored names are handed over as one argument, and only when they are
    // interface names at all, so no option or path rides on them.
    if (NRV::API::isValidInterfaceName(interfaceName) &&
        NRV::System::execute("ifconfig", {interfaceName}, output) == 0 && !output.empty()) {
        parseIfconfigAddress(output, ip, mask);
    }
    // All three keys are always written, so every answered entry has the same shape.
    entry[KEY_IP] = ip;
    entry[KEY_SUBNET] = mask;
    entry[KEY_GATEWAY] = getDefaultGateway(interfaceName);
}

}  // namespace

WanInfoController::WanInfoController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

WanInfoController::~WanInfoController() = default;

void WanInfoController::buildWanList(const Json::Value& stored, Json::Value& answer) {
    // Without a stored "wans" array nothing is added to the answer.
    const Json::Value* storedWans = NRV::API::findMember(stored, KEY_WANS);
    if (storedWans == nullptr || !storedWans->isArray()) return;
    // The PPP, Wi-Fi, network interface and system objects are built once per call and shared by
    // every entry.
    const Ppp ppp;
    const Wifi wifi;
    const NI networkInterfaces;
    const System system;
    const std::string currentWan = readCurrentWan();
    const Json::Value* nis = NRV::API::findMember(networkInterfaces, "nis");
    if (nis == nullptr || !nis->isArray()) return;
    // Each stored entry is compared with every "nis" entry of the same name, and each match of
    // kind ETHER, PPP or WIFI_AS_WAN yields one answer entry. A stored entry with no such match is
    // left out.
    for (const Json::Value& stored_entry : *storedWans) {
        const std::string interfaceName = textOf(stored_entry, KEY_INTERFACE);
        for (const Json::Value& networkInterface : *nis) {
            if (textOf(networkInterface, KEY_NAME) != interfaceName) continue;
            const std::string kind = textOf(networkInterface, "nitype");
            if (kind != "ETHER" && kind != "PPP" && kind != "WIFI_AS_WAN") continue;
            // Starting from a copy keeps stored fields such as name, type and the switch flag; the
            // live fields below overwrite the rest.
            Json::Value entry = stored_entry;
            entry[KEY_ENABLED] = true;
            // For PPP, availability follows the "cell" capability, and enabled is true only when
            // the PPP settings hold a bool true.
            if (kind == "PPP") {
                entry[KEY_AVAILABLE] = system.hasCapability("cell");
                entry[KEY_ENABLED] = isTrue(NRV::API::findMember(ppp, KEY_ENABLED));
            } else if (kind == "WIFI_AS_WAN") {
                entry[KEY_AVAILABLE] = system.hasCapability("wifi");
                const Json::Value* client = NRV::API::findMember(wifi, "client");
                const Json::Value* enabled = client != nullptr ? NRV::API::findMember(*client, KEY_ENABLED) : nullptr;
                // The Wi-Fi client's "enabled" value is copied as it is, or null when absent, so
                // it need not be a bool.
                entry[KEY_ENABLED] = enabled != nullptr ? *enabled : Json::Value();
            } else {
                // For Ethernet, the link is available when the interface exists. It stays enabled
                // only when its "ni" entry has type "WAN".
                entry[KEY_AVAILABLE] = NI::interfaceExists(interfaceName);
                if (textOf(networkInterface, "type") != "WAN") entry[KEY_ENABLED] = false;
            }
            entry[KEY_CURRENT] = interfaceName == currentWan;
            // Only available links get address and route lookups; the rest get empty strings.
            if (entry[KEY_AVAILABLE].asBool()) {
                fillAddresses(interfaceName, entry);
            } else {
                entry[KEY_IP] = "";
                entry[KEY_SUBNET] = "";
                entry[KEY_GATEWAY] = "";
            }
            NRV_LOG_DEBUG("[WANINFO] append %s", NRV::Text::forLog(entry.toStyledString()).c_str());
            answer[KEY_WANS].append(entry);
        }
    }
}

// The sub-path is what follows the first slash. "waninfo/currentWan" gives "currentWan", and
// "waninfo" gives "", which is the full list. "waninfo/wans/0" also builds the full list, and
// findJsonNode then picks "wans/0" out of it.
bool WanInfoController::doGet(const std::string& path, const Json::Value&) {
    const size_t slash = path.find('/');
    const std::string subPath = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    Json::Value answer;
    if (subPath == SUB_CURRENT_WAN) {
        answer[SUB_CURRENT_WAN] = readCurrentWan();
    } else if (subPath == SUB_CURRENT_WAN6) {
        answer[SUB_CURRENT_WAN6] = getCurrentWan6(getReadDatabase().get("ni", Json::Value::nullSingleton()));
    } else {
        buildWanList(getReadDatabase().get(COLLECTION, Json::Value::nullSingleton()), answer);
    }
    const Json::Value* node = NRV::API::findJsonNode(answer, Json::Value::nullSingleton(), subPath);
    // A sub-path the built answer does not hold is reported as 404 with the whole request path.
    if (node == nullptr) {
        response.setError("WAN [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(*node);
    return true;
}

// Every change is refused with 406. doAdd forwards here, and doRemove answers the same way.
bool WanInfoController::doEdit(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError(READ_ONLY, 406);
    return false;
}

bool WanInfoController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return doEdit(path, data, request);
}

bool WanInfoController::doRemove(const std::string&, const Json::Value&) {
    response.setError(READ_ONLY, 406);
    return false;
}

// Loads the default layer into the model. On devices with an "ethSwitch" capability it then
// mirrors the switch interfaces, which also validates. Without that capability it succeeds with no
// validation at this point.
bool WanInfoController::buildDefaults(WanInfo& model) {
    const NI networkInterfaces;
    const System system;
    if (!model.setData(model.fetchDefaults())) return false;
    return !system.hasCapability("ethSwitch") || model.syncVirtualInterfaces(networkInterfaces.getSwitchInterfaceNames());
}

const NRV::API::Response& WanInfoController::resetToDefaults(const std::string&, const Json::Value&,
                                                             const Json::Value&) {
    WanInfo model;
    // The save runs only when the defaults were built. The detailed model error is logged, while
    // the client gets only a generic 400.
    if (!buildDefaults(model) || !model.validateAndSave()) {
        NRV_LOG_ERROR("[WANINFO] %s: %s", RESET_FAILED, model.getError().c_str());
        response.setError(RESET_FAILED, 400);
        return response;
    }
    response.setSuccess();
    return response;
}

const NRV::API::Response& WanInfoController::getDefaults(const std::string&, const Json::Value&) {
    WanInfo model;
    if (!buildDefaults(model)) {
        response.setError(DEFAULTS_FAILED, 400);
        return response;
    }
    response.setSuccess();
    // The model itself is the JSON answered, so the cast passes its data as the result.
    response.setResult(static_cast<const Json::Value&>(model));
    return response;
}

bool WanInfoController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    const Json::Value* found = NRV::API::findMember(delta, COLLECTION);
    // A missing "waninfo" becomes null, so the member lookup below simply finds nothing.
    const Json::Value changes = found != nullptr ? *found : Json::Value();
    const Json::Value* deltaWans = NRV::API::findMember(changes, KEY_WANS);
    // Without a delta list the destination is left as the base layer built it.
    if (deltaWans == nullptr || !deltaWans->isArray()) {
        NRV_LOG_INFO("[WanInfoController][doMigrate] use default data");
        return true;
    }
    std::map<std::string, Json::ArrayIndex> byName;
    // Delta entries are indexed by name; when two share a name, the later index wins.
    for (Json::ArrayIndex i = 0; i < deltaWans->size(); ++i) byName[textOf((*deltaWans)[i], KEY_NAME)] = i;
    const Json::Value* base = NRV::API::findJsonNode(destination, Json::Value::nullSingleton(), "waninfo/wans");
    Json::Value wans(Json::arrayValue);
    std::set<std::string> done;
    int32_t code = 0;
    std::string error;
    // Base entries keep their order. Each one whose name is in the delta is merged with that delta
    // entry, and an unmatched one is copied as it is. A failed merge aborts the whole migration.
    if (base != nullptr && base->isArray()) {
        for (const Json::Value& baseEntry : *base) {
            Json::Value entry = baseEntry;
            const std::string name = textOf(entry, KEY_NAME);
            const auto match = byName.find(name);
            if (match != byName.end()) {
                NRV_LOG_INFO("[WanInfoController][doMigrate] migrate waninfo: %s", name.c_str());
                if (!NRV::API::Model::mergeChecked(entry, (*deltaWans)[match->second], code, error, true)) {
                    NRV_LOG_ERROR("[WanInfoController][doMigrate] failed to migrate waninfo: %s", name.c_str());
                    return false;
                }
            }
            done.insert(name);
            wans.append(entry);
        }
    }
    // Delta entries whose names the base lacks are appended. Flagged ones are rebuilt from
    // defaultWan and merged, so keys the delta omits get default values; others are copied
    // verbatim. done keeps a repeated name from being appended twice. Example: base [eth0, eth1]
    // and delta [eth1, sw0 flagged, ppp0] give [eth0, eth1 merged, sw0 from defaults, ppp0].
    for (const Json::Value& current : *deltaWans) {
        const std::string name = textOf(current, KEY_NAME);
        if (done.count(name) != 0) continue;
        if (isTrue(NRV::API::findMember(current, KEY_SWITCH_IFACE))) {
            Json::Value entry = WanInfo::defaultWan();
            NRV_LOG_INFO("[WanInfoController][doMigrate] migrate waninfo for virtual interface: %s", name.c_str());
            if (!NRV::API::Model::mergeChecked(entry, current, code, error, true)) {
                NRV_LOG_ERROR("[WanInfoController][doMigrate] failed to migrate waninfo for virtual interface: %s",
                              name.c_str());
                return false;
            }
            wans.append(entry);
        } else {
            NRV_LOG_INFO("[WanInfoController][doMigrate] use current waninfo: %s", name.c_str());
            wans.append(current);
        }
        done.insert(name);
    }
    // The destination and its collection are forced to objects so the assignment cannot fail. Only
    // "wans" is replaced.
    if (!destination.isObject()) destination = Json::Value(Json::objectValue);
    if (!destination[COLLECTION].isObject()) destination[COLLECTION] = Json::Value(Json::objectValue);
    destination[COLLECTION][KEY_WANS] = wans;
    return true;
}

}  // namespace GWX
}  // namespace NRV
