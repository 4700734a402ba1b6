// Migration of the network interfaces from older layouts: the current layout
// (with "__v") is merged entry by entry onto the new defaults; the old one
// keeps only the settings of eth0.
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/network/DhcpController.h"
#include "controllers/network/NIController.h"
#include "controllers/network/NetworkInterfaces.h"
#include "core/JsonPath.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

using namespace NiKeys;
using NRV::API::findMember;

namespace {

// These are the only IPv4 members copyIpv4 carries from the old eth0; every other member keeps the
// new default.
const char* const IPV4_COPIED[] = {"ip", "mask", "gateway", "dns1", "dns2", "mode"};

std::string styled(const Json::Value& value) { return value.toStyledString(); }

std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = node.isObject() ? findMember(node, key) : nullptr;
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// The first entry with a matching string name wins. The pointer points into list and holds while
// list is unchanged.
const Json::Value* findNamed(const Json::Value& list, const std::string& name) {
    for (const Json::Value& entry : list) {
        if (textOf(entry, NAME) == name) return &entry;
    }
    return nullptr;
}

// Only a bool true marks an old entry as a switch virtual interface.
bool isFlaggedVirtual(const Json::Value& entry) {
    const Json::Value* flag = entry.isObject() ? findMember(entry, SWITCH_VIRTUAL_IFACE) : nullptr;
    return flag != nullptr && flag->isBool() && flag->asBool();
}

// Copies the old eth0's IPv4 values into `target`'s "ipv4".
void copyIpv4(Json::Value& target, const Json::Value& eth0) {
    const Json::Value* from = eth0.isObject() ? findMember(eth0, IPV4) : nullptr;
    if (from == nullptr || !from->isObject()) return;
    Json::Value& ipv4 = target[IPV4];
    if (!ipv4.isObject() && !ipv4.isNull()) return;
    for (const char* key : IPV4_COPIED) {
        const Json::Value* value = findMember(*from, key);
        if (value != nullptr) ipv4[key] = *value;
    }
}

// The old entry, changed before the merge when it had no IPv6 section and
// its side differs from the new one's.
void adjustIpv6ForType(Json::Value& target, const Json::Value& old) {
    // Acts only when the old type differs from the new entry's. An old LAN entry gets DELEGATED
    // and disabled; an old WAN entry gets AUTO and disabled; a mode that already matches is kept.
    // Example: old eth1 LAN, new default WAN with AUTO, becomes DELEGATED with enabled false.
    const std::string oldType = textOf(old, TYPE);
    if (oldType == textOf(target, TYPE)) return;
    Json::Value* ipv6 = findMember(target, IPV6);
    if (ipv6 == nullptr || !ipv6->isObject()) return;
    const std::string mode = textOf(*ipv6, "mode");
    if (oldType == TYPE_LAN && mode != "DELEGATED") {
        (*ipv6)["mode"] = "DELEGATED";
        (*ipv6)["enabled"] = false;
    } else if (oldType == TYPE_WAN && mode != "AUTO") {
        (*ipv6)["mode"] = "AUTO";
        (*ipv6)["enabled"] = false;
    }
}

// Wraps Model::mergeChecked with its final flag set to true; the code and error it fills are used
// only for logging.
bool mergeLenient(Json::Value& target, const Json::Value& source, int32_t& code, std::string& error) {
    return NRV::API::Model::mergeChecked(target, source, code, error, true);
}

// Runs after either layout and on any type, LAN included. Only a missing wanMasquerade is added as
// true; an existing false is kept.
void addWanMasquerade(Json::Value& ni) {
    Json::Value* nis = ni.isObject() ? findMember(ni, NIS) : nullptr;
    if (nis == nullptr || !nis->isArray()) return;
    for (Json::Value& entry : *nis) {
        Json::Value* ipv4 = entry.isObject() ? findMember(entry, IPV4) : nullptr;
        if (ipv4 != nullptr && ipv4->isObject() && findMember(*ipv4, "wanMasquerade") == nullptr) {
            (*ipv4)["wanMasquerade"] = true;
        }
    }
}

// Current layout: every base entry takes the old entry of its name over it;
// switch virtual interfaces and the switch come along.
bool migrateCurrentLayout(Json::Value& ni, const Json::Value& old) {
    NRV_LOG_INFO("[NI] doMigrate - actual NIs in db. Updating with new fields.");
    const Json::Value& oldNis = old[NIS];
    const Json::Value* baseNis = findMember(ni, NIS);
    Json::Value list = baseNis != nullptr && baseNis->isArray() ? *baseNis : Json::Value(Json::arrayValue);
    bool failed = false;
    for (Json::Value& target : list) {
        const std::string name = textOf(target, NAME);
        const Json::Value* source = findNamed(oldNis, name);
        if (source == nullptr) {
            NRV_LOG_INFO("[NI] doMigrate - Interface [%s] was not present in the old configuration. Adding with "
                         "default settings.",
                         name.c_str());
            continue;
        }
        // An old entry without an IPv6 object first has the target's default IPv6 section matched
        // to the old side, then the merge runs.
        const Json::Value* oldIpv6 = findMember(*source, IPV6);
        if (oldIpv6 != nullptr && oldIpv6->isObject()) {
            NRV_LOG_INFO("[NI] doMigrate - Interface [%s] includes IPv6 section. Adding new fields if needed.",
                         name.c_str());
        } else {
            NRV_LOG_INFO("[NI] doMigrate - Interface [%s] doesn't include IPv6 section. Adding IPv6 section with "
                         "default settings.",
                         name.c_str());
            adjustIpv6ForType(target, *source);
        }
        int32_t code = 0;
        std::string error;
        // The first failed merge stops the entry loop. The switch part below still runs, so ni's
        // switch may be replaced while nis stays at the defaults and false is returned.
        if (!mergeLenient(target, *source, code, error)) {
            NRV_LOG_WARNING("NI] doMigrate - update failed applying changes from delta layer for network interface");
            NRV_LOG_WARNING("NI] doMigrate - [%s] [%d] DUMP: *%s*", error.c_str(), code,
                            NRV::Text::forLog(styled(NIController::maskSecrets(target))).c_str());
            failed = true;
            break;
        }
    }
    const Json::Value* oldSwitch = findMember(old, SWITCH);
    // Runs only when the old data has a switch object. Each flagged old entry is merged onto a
    // fresh default interface and appended. The switch node is NI::defaultSwitch({}) with the old
    // switch merged over it, and is skipped after a failed append.
    if (oldSwitch != nullptr && oldSwitch->isObject()) {
        bool appended = true;
        for (const Json::Value& entry : oldNis) {
            if (!isFlaggedVirtual(entry)) continue;
            NRV_LOG_INFO("[NI][doMigrate] append new switch virtual interface");
            Json::Value added = NI::defaultInterface();
            int32_t code = 0;
            std::string error;
            if (!mergeLenient(added, entry, code, error)) {
                NRV_LOG_ERROR("[NI][doMigrate] failed to migrate switch virtual interface");
                failed = true;
                appended = false;
                break;
            }
            list.append(added);
        }
        if (appended) {
            NRV_LOG_INFO("[NI][doMigrate] append new switch node");
            Json::Value switchNode = NI::defaultSwitch({});
            int32_t code = 0;
            std::string error;
            if (mergeLenient(switchNode, *oldSwitch, code, error)) {
                ni[SWITCH] = switchNode;
            } else {
                NRV_LOG_ERROR("[NI][doMigrate] failed to migrate switch node");
                failed = true;
            }
        }
    }
    if (failed) return false;
    ni[NIS] = list;
    return true;
}

// Old layout: only eth0 survives, on the bridge when it served the LAN.
bool migrateOldLayout(Json::Value& root, Json::Value& ni, const Json::Value& eth0) {
    NRV_LOG_INFO("[NI] doMigrate - old NIs in db");
    Json::Value* nis = findMember(ni, NIS);
    if (nis == nullptr || !nis->isArray()) {
        NRV_LOG_INFO("[NI][doMigrate] default db - ni doesn't contain nis section. Probably you'd better upgrade "
                     "your firmware.");
        return false;
    }
    if (eth0.isNull()) {
        NRV_LOG_INFO("[NI][doMigrate] the old configuration has no eth0: nothing to carry over");
        return true;
    }
    if (textOf(eth0, TYPE) == TYPE_LAN) {
        for (Json::Value& entry : *nis) {
            if (textOf(entry, NITYPE) != NITYPE_BRIDGE) continue;
            copyIpv4(entry, eth0);
            NRV_LOG_INFO("[NI][doMigrate] br0 settings was updated");
            NRV_LOG_DEBUG("[NI][doMigrate] br0: %s",
                          NRV::Text::forLog(styled(NIController::maskSecrets(entry))).c_str());
            if (DhcpController::renameServerInterface(root, textOf(entry, NAME))) {
                NRV_LOG_INFO("[NI][doMigrate] eth0 DHCP server settings was updated");
            }
            break;
        }
        return true;
    }
    // For a non-LAN eth0, every new entry named eth0 takes the old IPv4, leaves any bridge and
    // copies the old type member (an empty string when absent). Its IPv6 becomes AUTO and disabled
    // unless it holds a non-object.
    for (Json::Value& entry : *nis) {
        if (textOf(entry, NAME) != "eth0" || !entry.isObject()) continue;
        copyIpv4(entry, eth0);
        entry[BRIDGE] = NO_BRIDGE;
        entry[TYPE] = eth0.get(TYPE, Json::Value(""));
        Json::Value& ipv6 = entry[IPV6];
        if (ipv6.isObject() || ipv6.isNull()) {
            ipv6["mode"] = "AUTO";
            ipv6["enabled"] = false;
        }
        NRV_LOG_INFO("[NI][doMigrate] eth0 settings has been stayed.");
    }
    return true;
}

}  // namespace

// delta carries the old data; destination holds the new defaults and is changed in place. Both
// must hold an ni object, and the old one must hold a nis array, or false is returned with nothing
// changed. eth0 is the last old entry with that name. A "__v" member in the old ni picks the
// current layout. addWanMasquerade runs whatever the outcome.
bool NIController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    const Json::Value* oldNode = delta.isObject() ? findMember(delta, COLLECTION) : nullptr;
    const Json::Value old = oldNode != nullptr ? *oldNode : Json::Value();
    const Json::Value* oldNis = old.isObject() ? findMember(old, NIS) : nullptr;
    if (oldNis == nullptr || !oldNis->isArray()) {
        NRV_LOG_INFO("[NI][doMigrate] main db - ni doesn't contain nis section: %s",
                     NRV::Text::forLog(styled(old)).c_str());
        return false;
    }
    Json::Value* niNode = destination.isObject() ? findMember(destination, COLLECTION) : nullptr;
    if (niNode == nullptr || !niNode->isObject()) {
        NRV_LOG_INFO("[NI][doMigrate] default db - ni doesn't contain nis section. Probably you'd better upgrade "
                     "your firmware.");
        return false;
    }
    Json::Value& ni = *niNode;
    Json::Value eth0;
    for (const Json::Value& entry : *oldNis) {
        if (textOf(entry, NAME) == "eth0") eth0 = entry;
    }
    NRV_LOG_DEBUG("[NI][doMigrate] eth0: %s", NRV::Text::forLog(styled(maskSecrets(eth0))).c_str());

    const bool migrated = findMember(old, "__v") != nullptr ? migrateCurrentLayout(ni, old)
                                                            : migrateOldLayout(destination, ni, eth0);
    addWanMasquerade(ni);
    return migrated;
}

}  // namespace GWX
}  // namespace NRV
