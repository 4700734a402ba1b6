/*
 * Routes the network-interface controller's PUT, defaults and reset requests by path prefix:
 * ni/nis goes to the single-interface code, and ni/switch goes to the switch code only when the
 * system has an Ethernet switch. A switch change fills a fresh NI model. syncSwitchDependents then
 * brings the DHCP and both WAN models in line, validates all four and only then saves them. Each
 * handler leaves its outcome in the inherited response.
 */
#include "controllers/network/NIController.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/network/Dhcp.h"
#include "controllers/network/NetworkInterfaces.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace NiKeys;
using NRV::API::findMember;

namespace {

// Matched with startsWith on the raw path, so deeper paths such as ni/nis/2 select the same
// branch.
const std::string NIS_PREFIX = "ni/nis";
const std::string SWITCH_PREFIX = "ni/switch";
const char* const NO_SWITCH = "Does not have switch";
const char* const DATA_NOT_FOUND = "data not found";

// Asked anew on each call, so every request sees the capability as System reports it at that
// moment.
bool hasSwitch() { return System().hasCapability(SystemRecord::CAPABILITY_ETH_SWITCH); }

}  // namespace

NIController::NIController() : Controller(Builder(COLLECTION, COLLECTION).build()) {}

NIController::~NIController() = default;

// Drops each '/' that directly follows another, then returns what follows the first remaining '/':
// "ni//nis/0" gives "nis/0", "/ni" gives "ni", and "ni" gives an empty string.
std::string NIController::getSubPath(const std::string& path) {
    std::string collapsed;
    for (char character : path) {
        if (character == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
        collapsed += character;
    }
    const std::size_t slash = collapsed.find('/');
    return slash == std::string::npos ? std::string() : collapsed.substr(slash + 1);
}

// A switch path on a system without the switch gets the same 404 as an unknown path.
bool NIController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    if (Text::startsWith(path, NIS_PREFIX)) return editInterface(path, data);
    if (Text::startsWith(path, SWITCH_PREFIX) && hasSwitch()) return editSwitch(path, data);
    response.setError(DATA_NOT_FOUND, 404);
    return false;
}

bool NIController::editSwitch(const std::string&, const Json::Value& data) {
    if (data.isNull()) {
        response.setError("null data", 400);
        return false;
    }
    if (!data.isObject()) {
        response.setError("The switch settings must be a JSON object", 400);
        return false;
    }
    return applySwitch(data);
}

// Shared by PUT and the switch reset. A missing virtual-interfaces member is passed on as a null
// value, so NI::setVirtualInterfaces decides whether that is accepted; if it refuses, the response
// keeps the model's own message and code.
bool NIController::applySwitch(const Json::Value& data) {
    NI model;
    const Json::Value* groups = findMember(data, VIRTUAL_IFACES);
    if (!model.setVirtualInterfaces(groups != nullptr ? *groups : Json::Value())) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // The generic 500 here replaces the model-specific error that syncSwitchDependents already put
    // in the response.
    if (!syncSwitchDependents(model)) {
        response.setError("Failed to sync switch interfaces and set switch configuration", 500);
        return false;
    }
    response.setSuccess();
    return true;
}

// DHCP is given every interface name and the WAN models only the switch ones. All three change in
// memory first; then all four are validated, then saved in turn.
bool NIController::syncSwitchDependents(NI& model) {
    Dhcp dhcp;
    WanInfo wanInfo;
    WanManager wanManager;
    const std::set<std::string> names = model.getInterfaceNames();
    const std::set<std::string> switchNames = model.getSwitchInterfaceNames();
    const auto failWith = [this](const NRV::API::Model& failed) {
        response.setError(failed.getError(), static_cast<uint32_t>(failed.getErrorCode()));
        return false;
    };
    if (!dhcp.retainInterfaces(names)) return failWith(dhcp);
    if (!wanInfo.syncVirtualInterfaces(switchNames)) return failWith(wanInfo);
    if (!wanManager.syncVirtualInterfaces(switchNames)) return failWith(wanManager);
    // Every model is checked before the first save, so a refusal leaves
    // all four as they were.
    for (NRV::API::Model* each : std::initializer_list<NRV::API::Model*>{&model, &dhcp, &wanInfo, &wanManager}) {
        if (!each->isValid()) return failWith(*each);
    }
    // Saves run with NI first; a failed save stops the loop, and models saved before it stay
    // changed.
    for (NRV::API::Model* each : std::initializer_list<NRV::API::Model*>{&model, &dhcp, &wanInfo, &wanManager}) {
        if (!each->save()) return failWith(*each);
    }
    return true;
}

// A null defaults value counts as a read failure and is checked before the path. Non-switch paths,
// ni/nis included, get the whole defaults. Switch paths get only its switch member (null when
// absent), or 404 without the capability.
const NRV::API::Response& NIController::getDefaults(const std::string& path, const Json::Value&) {
    NI model;
    const Json::Value defaults = model.fetchDefaults();
    if (defaults.isNull()) {
        response.setError("Failed to read the network interfaces defaults", 500);
        return response;
    }
    if (!Text::startsWith(path, SWITCH_PREFIX)) {
        response.setSuccess();
        response.setResult(defaults);
    } else if (hasSwitch()) {
        response.setSuccess();
        response.setResult(defaults.get(SWITCH, Json::Value()));
    } else {
        response.setError(NO_SWITCH, 404);
    }
    return response;
}

const NRV::API::Response& NIController::resetToDefaults(const std::string& path, const Json::Value&,
                                                         const Json::Value&) {
    const bool withSwitch = hasSwitch();
    NI model;
    if (Text::startsWith(path, SWITCH_PREFIX)) {
        if (!withSwitch) {
            response.setError(NO_SWITCH, 404);
            return response;
        }
        const Json::Value defaults = model.fetchDefaults();
        const Json::Value* switchNode = defaults.isObject() ? findMember(defaults, SWITCH) : nullptr;
        // applySwitch sets success itself; a missing default switch node or any failure inside it
        // ends in this generic 500.
        if (switchNode == nullptr || !applySwitch(*switchNode)) {
            response.setError("Failed to reset switch to defaults", 500);
        }
        return response;
    }
    if (Text::startsWith(path, NIS_PREFIX)) {
        if (model.restoreNisToDefaults()) {
            response.setSuccess();
        } else {
            response.setError("Failed to reset network interfaces to defaults", 500);
        }
        return response;
    }
    // Any other path resets the whole collection: the defaults are merged over the stored data,
    // then saved.
    const Json::Value defaults = model.fetchDefaults();
    if (!defaults.isObject()) {
        response.setError("Failed to reset network settings to defaults", 500);
        return response;
    }
    const Json::Value* defaultSwitchNode = findMember(defaults, SWITCH);
    const Json::Value* storedSwitch = findMember(model, SWITCH);
    // The strict merge refuses members the stored data lacks.
    if (withSwitch && defaultSwitchNode != nullptr && storedSwitch == nullptr) model[SWITCH] = *defaultSwitchNode;
    // The merge is strict, so the defaults' switch member is only accepted after the line above
    // has given the stored data one.
    if (!model.setData(defaults)) {
        response.setError("Failed to reset network settings to defaults", 500);
        return response;
    }
    // With a switch, the dependents follow the reset interfaces and all four are saved together;
    // without one, only NI is validated and saved.
    if (withSwitch) {
        if (!syncSwitchDependents(model)) {
            response.setError("Failed to sync switch interfaces and reset network settings to defaults", 500);
            return response;
        }
    } else if (!model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return response;
    }
    response.setSuccess();
    return response;
}

}  // namespace GWX
}  // namespace NRV
