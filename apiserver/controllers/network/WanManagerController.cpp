/*
 * Serves the WAN link list: a GET reads whatever is stored at the path, while adds and removals
 * are refused. Defaults are built from the default layer plus, on devices with an Ethernet switch,
 * the switch's virtual interfaces. buildDefaults is shared by resetToDefaults, which then
 * validates and saves, and by getDefaults, which only answers the built list. doMigrate takes the
 * user's "wans" from the delta and either fits them into a longer base list or merges the whole
 * collection over the base.
 */
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/network/NetworkInterfaces.h"
#include "controllers/network/WanManager.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// The entry point, the model and the collection all use the one name.
const char* const ENTRY_POINT = "wanmngr";
const char* const MODEL_NAME = "wanmngr";
const char* const COLLECTION = "wanmngr";
const char* const KEY_MODE = "mode";
const char* const KEY_WANS = "wans";
const char* const KEY_INTERFACE = "interface";
const char* const KEY_PRIORITY = "priority";
const char* const RESET_FAILED = "Failed to reset WANMANAGER to defaults";

// Only the two operation strings pass. Any other value, including a non-string, is left out of a
// migration.
bool isValidMode(const Json::Value& mode) {
    return mode.isString() && (mode.asString() == "FAILOVER" || mode.asString() == "CONSTANT");
}

// The user's links over a base layer that brings more of them: each base
// link the user also has takes the user's entry; the others are numbered
// behind the highest priority taken over.
void carryLinksOverLargerBase(Json::Value& destinationWans, const Json::Value& deltaWans) {
    // One flag per base link, set once a user link has replaced it. The flags are sized to the
    // base list before any replacement.
    std::vector<bool> taken(destinationWans.size(), false);
    uint32_t highest = 0;
    for (const Json::Value& current : deltaWans) {
        const Json::Value* name = NRV::API::findMember(current, KEY_INTERFACE);
        if (name == nullptr) continue;
        // Every base link with the same interface is replaced, not just the first. A user link
        // whose interface is not in the base is dropped.
        for (Json::ArrayIndex i = 0; i < destinationWans.size(); ++i) {
            const Json::Value* baseName = NRV::API::findMember(destinationWans[i], KEY_INTERFACE);
            if (baseName == nullptr || *baseName != *name) continue;
            const Json::Value* priority = NRV::API::findMember(current, KEY_PRIORITY);
            // A missing priority counts as 0, so it never raises the highest.
            const uint32_t value = priority != nullptr ? NRV::API::Model::numberFromValue(*priority) : 0;
            if (value > highest) highest = value;
            destinationWans[i] = current;
            taken[i] = true;
        }
    }
    // Example: base eth0, eth1, wwan0 and user eth0 priority 2, wwan0 priority 1 give highest 2,
    // so eth1 becomes 3. Further untaken links would get 4, 5 and so on, in list order.
    for (Json::ArrayIndex i = 0; i < destinationWans.size(); ++i) {
        if (taken[i]) continue;
        NRV_LOG_DEBUG("[WanManagerController]correct priority wan#%i", static_cast<int>(i));
        destinationWans[i][KEY_PRIORITY] = static_cast<Json::UInt>(++highest);
    }
}

}  // namespace

WanManagerController::WanManagerController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

WanManagerController::~WanManagerController() = default;

bool WanManagerController::doGet(const std::string& path, const Json::Value&) {
    // A null default makes a missing path and a stored null alike answer 404.
    const Json::Value& node = getReadDatabase().get(path, Json::Value::nullSingleton());
    if (node.isNull()) {
        response.setError("WAN [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(node);
    return true;
}

bool WanManagerController::doAdd(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError("Unsupported operation!", 406);
    return false;
}

bool WanManagerController::doRemove(const std::string&, const Json::Value&) {
    response.setError("Unsupported operation!", 406);
    return false;
}

// The defaults are read and the switch capability is checked before setData. Code 400 marks
// defaults the model refuses, and 500 marks a failed switch sync.
bool WanManagerController::buildDefaults(WanManager& model, uint32_t& failedCode) {
    const NI networkInterfaces;
    const System system;
    const Json::Value defaults = model.fetchDefaults();
    const bool hasSwitch = system.hasCapability("ethSwitch");
    if (!model.setData(defaults)) {
        failedCode = 400;
        return false;
    }
    if (hasSwitch && !model.syncVirtualInterfaces(networkInterfaces.getSwitchInterfaceNames())) {
        failedCode = 500;
        return false;
    }
    failedCode = 0;
    return true;
}

const NRV::API::Response& WanManagerController::resetToDefaults(const std::string&, const Json::Value&,
                                                                const Json::Value&) {
    WanManager model;
    uint32_t failedCode = 0;
    // Any failure, at building or at saving, answers 500 whatever failedCode holds. The model's
    // own message goes only to the log.
    if (!buildDefaults(model, failedCode) || !model.validateAndSave()) {
        NRV_LOG_ERROR("[WANMNGR] %s: %s", RESET_FAILED, model.getError().c_str());
        response.setError(RESET_FAILED, 500);
        return response;
    }
    response.setSuccess();
    return response;
}

const NRV::API::Response& WanManagerController::getDefaults(const std::string&, const Json::Value&) {
    WanManager model;
    uint32_t failedCode = 0;
    // Nothing is saved here, and the failed step's code becomes the HTTP status.
    if (!buildDefaults(model, failedCode)) {
        response.setError(RESET_FAILED, failedCode);
        return response;
    }
    response.setSuccess();
    response.setResult(static_cast<const Json::Value&>(model));
    return response;
}

bool WanManagerController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    const Json::Value* found = NRV::API::findMember(delta, COLLECTION);
    const Json::Value changes = found != nullptr ? *found : Json::Value();
    const Json::Value* deltaWans = NRV::API::findMember(changes, KEY_WANS);
    // Without a wans array, destination is left untouched and false is returned.
    if (deltaWans == nullptr || !deltaWans->isArray()) {
        NRV_LOG_INFO("[WanManagerController][doMigrate] wanmngr collection doesn't contain wans section: %s",
                     NRV::Text::forLog(changes.toStyledString()).c_str());
        return false;
    }
    // Each level is replaced by an empty one when it has the wrong type, so the references below
    // always point into destination.
    if (!destination.isObject()) destination = Json::Value(Json::objectValue);
    Json::Value& settings = destination[COLLECTION];
    if (!settings.isObject()) settings = Json::Value(Json::objectValue);
    Json::Value& destinationWans = settings[KEY_WANS];
    if (!destinationWans.isArray()) destinationWans = Json::Value(Json::arrayValue);
    const uint32_t current = deltaWans->size();
    const uint32_t base = destinationWans.size();
    // A user list shorter than the base means the base brings links the user never had. Those are
    // kept and numbered behind the user's links.
    if (current < base) {
        NRV_LOG_INFO("[WanManagerController][doMigrate]mismatch of wanmngr/wans numbers. current: %i default: %i",
                     static_cast<int>(current), static_cast<int>(base));
        carryLinksOverLargerBase(destinationWans, *deltaWans);
        // The user's choice of operation survives too, when it is one.
        const Json::Value* mode = NRV::API::findMember(changes, KEY_MODE);
        if (mode != nullptr && isValidMode(*mode)) settings[KEY_MODE] = *mode;
        return true;
    }
    NRV_LOG_INFO("[WanManagerController][doMigrate] copy current wan info");
    int32_t code = 0;
    std::string error;
    // The merge runs on a copy, so a failed merge leaves settings as they were.
    Json::Value merged = settings;
    if (!NRV::API::Model::mergeChecked(merged, changes, code, error, true)) {
        NRV_LOG_ERROR("[WanManagerController][doMigrate] failed to copy current wan info: %s", error.c_str());
        return false;
    }
    settings = merged;
    return true;
}

}  // namespace GWX
}  // namespace NRV
