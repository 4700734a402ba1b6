/*
 * Defines the NI model: one record holding an array of interface entries under NIS and an optional
 * smart switch node under SWITCH, whose virtual interface groups map switch ports onto interface
 * entries flagged as virtual. doValidate checks each entry, refuses repeated names, then checks
 * the switch against those entries. setVirtualInterfaces rewrites the switch groups and adds or
 * removes virtual entries to match them. getDefaults and restoreNisToDefaults build a default
 * record from the stored default collection plus the system's switch ports, reusing
 * setVirtualInterfaces for the switch part.
 */
#include "controllers/network/NetworkInterfaces.h"

#include <map>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/network/Dot1x.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

using namespace NiKeys;
using NRV::API::findMember;

namespace {

// Upper length bound for every plain text member checked here.
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;
const unsigned SUPPORTED_VERSION = 3;
// Largest delegated prefix length, the bit width of an IPv6 address.
const int32_t PREFIX_LENGTH_MAX = 128;

// LAN entries take STATIC or DELEGATED, and WAN entries take AUTO or AUTO-ADDRESSES-ONLY, as
// validateIpv6 enforces.
const std::string IPV6_STATIC = "STATIC";
const std::string IPV6_DELEGATED = "DELEGATED";
const std::string IPV6_AUTO = "AUTO";
const std::string IPV6_AUTO_ADDRESSES_ONLY = "AUTO-ADDRESSES-ONLY";
// Switch data interface and the single virtual interface group that defaultSwitch creates.
const std::string DEFAULT_SWITCH_DATA = "sw0";
const std::string DEFAULT_VIRTUAL_IFACE = "swi1";

// Gives an empty string for a non-object node, a missing member or a non-string value; this
// version takes std::string keys.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = node.isObject() ? findMember(node, key) : nullptr;
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Only a boolean true counts. A missing flag, false or the text "true" leaves the entry out of the
// switch bookkeeping.
bool isFlaggedVirtual(const Json::Value& entry) {
    const Json::Value* flag = entry.isObject() ? findMember(entry, SWITCH_VIRTUAL_IFACE) : nullptr;
    return flag != nullptr && flag->isBool() && flag->asBool();
}

// Builds one part of an error path; for example ("[ip]", 3) gives "[ip][3]".
std::string indexed(const std::string& prefix, Json::ArrayIndex index) {
    return prefix + "[" + std::to_string(index) + "]";
}

// A global interface address: a valid "address/prefix" that is not
// unspecified, loopback, multicast or link-local.
bool isAssignableIpv6Network(const Json::Value& value) {
    if (!value.isString()) return false;
    const std::string& text = value.asString();
    return NRV::API::isValidIpv6Cidr(text) && !NRV::API::isIpv6UnspecifiedCidr(text) &&
           !NRV::API::isIpv6LoopbackCidr(text) && !NRV::API::isIpv6MulticastCidr(text) &&
           !NRV::API::isIpv6LinkLocalCidr(text);
}

bool isLinkLocalIpv6Network(const Json::Value& value) {
    return value.isString() && NRV::API::isValidIpv6Cidr(value.asString()) &&
           NRV::API::isIpv6LinkLocalCidr(value.asString());
}

}  // namespace

// getDefaults does not use this constructor; it builds from the stored default collection through
// the next one.
NI::NI() : Model(Builder(COLLECTION, COLLECTION).resolveDefaults()) {}

NI::NI(const Json::Value& defaults) : Model(Builder(COLLECTION, COLLECTION).setDefaults(defaults)) {}

NI::~NI() = default;

unsigned NI::getSupportedVersion() const { return SUPPORTED_VERSION; }

// Holds exactly the six texts and the bool that validateIpv4 requires, so a default entry passes
// it.
Json::Value NI::defaultIpv4() {
    Json::Value ipv4(Json::objectValue);
    for (const char* key : {"mode", "ip", "mask", "gateway", "dns1", "dns2"}) ipv4[key] = "";
    ipv4["wanMasquerade"] = true;
    return ipv4;
}

// Disabled and in DELEGATED mode, a pairing validateIpv6 allows only for LAN entries, which
// matches defaultInterface. The prefix length of 64 lies inside 0..128.
Json::Value NI::defaultIpv6() {
    Json::Value ipv6(Json::objectValue);
    ipv6["enabled"] = false;
    ipv6["mode"] = IPV6_DELEGATED;
    for (const char* key : {"ip", "fixedIp", "linkLocalIp"}) ipv6[key] = Json::Value(Json::arrayValue);
    for (const char* key : {"gateway", "dns1", "dns2"}) ipv6[key] = "";
    ipv6["prefixDelegationEnabled"] = false;
    ipv6["delegatedPrefixLength"] = 64;
    return ipv6;
}

Json::Value NI::defaultDot1x() {
    Json::Value dot1x(Json::objectValue);
    dot1x["enabled"] = false;
    dot1x["authType"] = "";
    dot1x["status"] = "unauthorized";
    Json::Value params(Json::objectValue);
    for (const char* key : {"identity", "password", "anonymousIdentity", "caCertificate", "clientCertificate",
                            "privateKey", "privateKeyPassword", "domainMatch", "subjectMatch", "innerAuthType"}) {
        params[key] = "";
    }
    params["peapVersion"] = -1;
    dot1x["params"] = params;
    return dot1x;
}

// Template for the entries setVirtualInterfaces creates: a LAN entry flagged virtual, whose empty
// name the caller fills in.
Json::Value NI::defaultInterface() {
    Json::Value entry(Json::objectValue);
    entry[NAME] = "";
    entry[TYPE] = TYPE_LAN;
    entry[NITYPE] = NITYPE_ETHER;
    entry[AVAILABLE] = false;
    entry[SWITCH_VIRTUAL_IFACE] = true;
    entry[BRIDGE] = "br0";
    entry[IPV4] = defaultIpv4();
    entry[IPV6] = defaultIpv6();
    entry[DOT1X] = defaultDot1x();
    return entry;
}

// Lists every port on the switch and puts all but CPU_PORT into the one group, the layout
// validateSwitch demands. For ports {CPU_PORT, "a", "b"}, the switch lists all three and group
// swi1 holds "a" and "b". If CPU_PORT is missing, or is the only port, validateSwitch refuses the
// result.
Json::Value NI::defaultSwitch(const std::set<std::string>& ports) {
    Json::Value all(Json::arrayValue);
    Json::Value grouped(Json::arrayValue);
    for (const std::string& port : ports) {
        all.append(port);
        if (port != CPU_PORT) grouped.append(port);
    }
    Json::Value group(Json::objectValue);
    group[PORTS] = grouped;
    Json::Value switchNode(Json::objectValue);
    switchNode[IFACE_DATA] = DEFAULT_SWITCH_DATA;
    switchNode[VIRTUAL_IFACES] = Json::Value(Json::objectValue);
    switchNode[VIRTUAL_IFACES][DEFAULT_VIRTUAL_IFACE] = group;
    switchNode[PORTS] = all;
    return switchNode;
}

// A set, so repeated names collapse; entries without a string name add one empty name.
std::set<std::string> NI::getInterfaceNames() const {
    std::set<std::string> names;
    const Json::Value* nis = isObject() ? findMember(*this, NIS) : nullptr;
    if (nis == nullptr || !nis->isArray()) return names;
    for (const Json::Value& entry : *nis) names.insert(textOf(entry, NAME));
    return names;
}

std::set<std::string> NI::getSwitchInterfaceNames() const {
    std::set<std::string> names;
    const Json::Value* nis = isObject() ? findMember(*this, NIS) : nullptr;
    if (nis == nullptr || !nis->isArray()) return names;
    for (const Json::Value& entry : *nis) {
        if (isFlaggedVirtual(entry)) names.insert(textOf(entry, NAME));
    }
    return names;
}

// Returns the first entry whose name matches, as a pointer into this model, or nullptr when none
// does.
const Json::Value* NI::findInterface(const std::string& name) const {
    const Json::Value* nis = isObject() ? findMember(*this, NIS) : nullptr;
    if (nis == nullptr || !nis->isArray()) return nullptr;
    for (const Json::Value& entry : *nis) {
        const Json::Value* entryName = entry.isObject() ? findMember(entry, NAME) : nullptr;
        if (entryName != nullptr && entryName->isString() && entryName->asString() == name) return &entry;
    }
    return nullptr;
}

// The first entry typed as a bridge wins; if there is none the result is an empty string.
std::string NI::getBridgeName() const {
    const Json::Value* nis = isObject() ? findMember(*this, NIS) : nullptr;
    if (nis == nullptr || !nis->isArray()) return std::string();
    for (const Json::Value& entry : *nis) {
        if (textOf(entry, NITYPE) == NITYPE_BRIDGE) return textOf(entry, NAME);
    }
    return std::string();
}

bool NI::interfaceExists(const std::string& name) {
    // The name check keeps the look-up inside /sys/class/net.
    return NRV::API::isValidInterfaceName(name) && NRV::System::fileExists(Paths::map("/sys/class/net/" + name));
}

// ---- Validation -------------------------------------------------------------

bool NI::doValidate() {
    errorText.clear();
    errorCode = 0;
    if (!validateArrayIn(*this, NIS)) return false;
    const Json::Value& nis = (*this)[NIS];
    // Maps each name to the first index it was seen at. For example, "eth0" at 0 and again at 2
    // fails with "already exists at index 0". Each entry is fully validated before its name is
    // compared.
    std::map<std::string, Json::ArrayIndex> seen;
    for (Json::ArrayIndex i = 0; i < nis.size(); ++i) {
        if (!validateInterface(nis[i], i)) return false;
        const std::string name = textOf(nis[i], NAME);
        const auto inserted = seen.emplace(name, i);
        if (!inserted.second) {
            return fail("a Network Interface with interface " + name + " already exists at index " +
                        std::to_string(inserted.first->second));
        }
    }
    // The switch is optional: an absent or null member skips the check, and any switch failure
    // gives one generic message.
    const Json::Value* switchNode = findMember(*this, SWITCH);
    if (switchNode != nullptr && !switchNode->isNull() && !validateSwitch(*switchNode)) {
        return fail("Wrong smart switch configuration");
    }
    // The validators overwrite errorText with the path of the part they check, so it is cleared on
    // success to leave no stale prefix.
    errorText.clear();
    errorCode = 0;
    return true;
}

bool NI::validateInterface(const Json::Value& entry, Json::ArrayIndex index) {
    const std::string prefix = indexed("[" + NIS + "]", index);
    // errorText is set to this entry's path so the type message can extend it; validateIpv4 and
    // validateIpv6 replace it with their own deeper paths.
    errorText = prefix;
    // Both address objects are checked first because validateIpv4 and validateIpv6 read their
    // members directly.
    if (!validateObjectIn(entry, IPV4) || !validateObjectIn(entry, IPV6)) return false;
    if (!validateInterfaceNameIn(entry, NAME)) return fail(prefix + "[name] invalid network interface name.");
    if (!validateInterfaceNameIn(entry, BRIDGE)) {
        return fail(prefix + "[bridge] invalid network bridge interface name.");
    }
    if (!validateStringIn(entry, TYPE, MAX_TEXT)) return false;
    const std::string type = entry[TYPE].asString();
    if (type != TYPE_LAN && type != TYPE_WAN) return fail(errorText + "[type] is invalid. Options: [LAN, WAN]");
    if (!validateStringIn(entry, NITYPE, MAX_TEXT) || !validateBoolIn(entry, AVAILABLE)) return false;
    if (!validateIpv4(entry[IPV4], index) || !validateIpv6(entry[IPV6], type, index)) return false;
    // 802.1X settings are optional. validateDot1x receives the whole model as well as the entry,
    // and its own message and code go to fail.
    if (findMember(entry, DOT1X) != nullptr) {
        std::string error;
        int32_t code = 0;
        if (!validateDot1x(*this, entry, error, code)) return fail(error, code);
    }
    return true;
}

// Only types and lengths are checked; the texts are not parsed as addresses.
bool NI::validateIpv4(const Json::Value& ipv4, Json::ArrayIndex index) {
    errorText = indexed("[" + NIS + "]", index) + "[" + IPV4 + "]";
    for (const char* key : {"mode", "ip", "mask", "gateway", "dns1", "dns2"}) {
        if (!validateStringIn(ipv4, key, MAX_TEXT)) return false;
    }
    return validateBoolIn(ipv4, "wanMasquerade");
}

bool NI::validateIpv6(const Json::Value& ipv6, const std::string& type, Json::ArrayIndex index) {
    errorText = indexed("[" + NIS + "]", index) + "[" + IPV6 + "]";
    if (!validateBoolIn(ipv6, "enabled") || !validateStringIn(ipv6, "mode", MAX_TEXT)) return false;
    const std::string mode = ipv6["mode"].asString();
    const bool lan = type == TYPE_LAN;
    // The allowed pair depends on the entry type; for example, a WAN entry with mode "STATIC"
    // fails with "Options: [AUTO, AUTO-ADDRESSES-ONLY]".
    const std::string& first = lan ? IPV6_STATIC : IPV6_AUTO;
    const std::string& second = lan ? IPV6_DELEGATED : IPV6_AUTO_ADDRESSES_ONLY;
    if (mode != first && mode != second) {
        return fail(errorText + "[mode] is invalid with " + type + " interface type. Options: [" + first + ", " +
                    second + "]");
    }
    if (!validateIpv6List(ipv6, "ip")) return false;
    // fixedIp must be an array before its emptiness is tested. It may be empty only when IPv6 is
    // disabled or the mode is not STATIC.
    if (!validateArrayIn(ipv6, "fixedIp")) return false;
    if (ipv6["enabled"].asBool() && mode == IPV6_STATIC && ipv6["fixedIp"].empty()) {
        return fail(errorText + "[fixedIp] cannot be empty in STATIC mode.");
    }
    if (!validateIpv6List(ipv6, "fixedIp")) return false;
    if (!validateArrayIn(ipv6, "linkLocalIp")) return false;
    const Json::Value& linkLocal = ipv6["linkLocalIp"];
    for (Json::ArrayIndex j = 0; j < linkLocal.size(); ++j) {
        if (!isLinkLocalIpv6Network(linkLocal[j])) {
            return fail(errorText + indexed("[linkLocalIp]", j) + " is not a valid IPv6 link-local address");
        }
    }
    if (!validateBoolIn(ipv6, "prefixDelegationEnabled") || !validateIntIn(ipv6, "delegatedPrefixLength")) {
        return false;
    }
    const Json::Value& length = ipv6["delegatedPrefixLength"];
    // A value that is not a 64-bit integer becomes -1 and so fails the range check, as 129 would.
    const int64_t prefixLength = length.isInt64() ? length.asInt64() : -1;
    if (prefixLength < 0 || prefixLength > PREFIX_LENGTH_MAX) {
        return fail(errorText + "[delegatedPrefixLength] must be an integer between 0 and 128");
    }
    // An empty gateway or DNS text means unset; anything else must be an IPv6 address.
    for (const char* key : {"gateway", "dns1", "dns2"}) {
        if (!validateStringIn(ipv6, key, MAX_TEXT)) return false;
        if (!ipv6[key].asString().empty() && !validateIpv6AddressIn(ipv6, key)) return false;
    }
    return true;
}

// Every element must be a string holding a global CIDR; the message names the first bad index.
bool NI::validateIpv6List(const Json::Value& ipv6, const std::string& key) {
    if (!validateArrayIn(ipv6, key)) return false;
    const Json::Value& list = ipv6[key];
    for (Json::ArrayIndex j = 0; j < list.size(); ++j) {
        if (!isAssignableIpv6Network(list[j])) {
            return fail(errorText + indexed("[" + key + "]", j) +
                        " invalid IPv6 Address. Unspecified, loopback, multicast and link-local address cannot be "
                        "set as IPv6 network interface address.");
        }
    }
    return true;
}

// Requires unique string ports and at least one group. Each group must be named after an existing
// entry, hold at least one listed port, hold only one port if that entry is WAN, and share no port
// with another group. CPU_PORT must be listed but in no group, and every other port in some group.
// With ports {CPU_PORT, "a", "b"}, groups covering "a" and "b" pass, while grouping CPU_PORT or
// leaving "b" out fails.
bool NI::validateSwitch(const Json::Value& switchNode) {
    if (!switchNode.isObject()) return false;
    if (!validateStringIn(switchNode, IFACE_DATA, MAX_TEXT) || !validateArrayIn(switchNode, PORTS)) return false;
    std::set<std::string> ports;
    for (const Json::Value& port : switchNode[PORTS]) {
        if (!port.isString() || !ports.insert(port.asString()).second) return false;
    }
    if (ports.empty()) return false;
    const Json::Value* groups = findMember(switchNode, VIRTUAL_IFACES);
    if (groups == nullptr || !groups->isObject() || groups->empty()) return false;

    std::set<std::string> taken;
    // getMemberNames comes sorted in byte order.
    for (const std::string& group : groups->getMemberNames()) {
        const Json::Value* entry = findInterface(group);
        if (entry == nullptr) return false;
        const Json::Value& node = (*groups)[group];
        const Json::Value* groupPorts = node.isObject() ? findMember(node, PORTS) : nullptr;
        if (groupPorts == nullptr || !groupPorts->isArray() || groupPorts->empty()) return false;
        if (groupPorts->size() > 1 && textOf(*entry, TYPE) == TYPE_WAN) return false;
        for (const Json::Value& port : *groupPorts) {
            if (!port.isString() || ports.count(port.asString()) == 0) return false;
            if (!taken.insert(port.asString()).second) return false;
        }
    }
    if (ports.erase(CPU_PORT) == 0) return false;
    return ports == taken;
}

// ---- Virtual interfaces, defaults ---------------------------------------------

bool NI::setVirtualInterfaces(const Json::Value& virtualIfaces) {
    // operator[] adds a null SWITCH member when there is none; storing the groups below turns it
    // into an object. Without switch ports, every group's port list becomes empty.
    Json::Value& switchNode = (*this)[SWITCH];
    const Json::Value* switchPorts = switchNode.isObject() ? findMember(switchNode, PORTS) : nullptr;
    // Works on a copy so the caller's groups stay unchanged; group nodes that are not objects are
    // stored as given.
    Json::Value groups = virtualIfaces;
    if (groups.isObject()) {
        for (const std::string& group : groups.getMemberNames()) {
            Json::Value& node = groups[group];
            if (!node.isObject()) continue;
            const Json::Value* wanted = findMember(node, PORTS);
            std::set<std::string> asked;
            if (wanted != nullptr && wanted->isArray()) {
                for (const Json::Value& port : *wanted) {
                    if (port.isString()) asked.insert(port.asString());
                }
            }
            // The switch's order; ports it lacks and repeats drop out.
            Json::Value kept(Json::arrayValue);
            if (switchPorts != nullptr && switchPorts->isArray()) {
                for (const Json::Value& port : *switchPorts) {
                    // asked.erase returns 1 only the first time a port is met. For example, switch
                    // ports [a, b, c] with asked [c, x, a, a] keep [a, c].
                    if (port.isString() && asked.erase(port.asString()) == 1) kept.append(port);
                }
            }
            node[PORTS] = kept;
        }
    }
    switchNode[VIRTUAL_IFACES] = groups;

    // Names of groups still lacking an entry. Each virtual entry whose name is a group is struck
    // off; the other virtual entries are collected in gone.
    std::set<std::string> missing;
    if (groups.isObject()) {
        for (const std::string& group : groups.getMemberNames()) missing.insert(group);
    }
    std::set<std::string> gone;
    Json::Value& nis = (*this)[NIS];
    if (nis.isArray()) {
        for (const Json::Value& entry : nis) {
            // Entries not flagged virtual are never removed or counted here.
            if (!isFlaggedVirtual(entry)) continue;
            const std::string name = textOf(entry, NAME);
            if (missing.erase(name) == 0) gone.insert(name);
        }
        for (const std::string& name : gone) {
            NRV_LOG_INFO("[NI] Remove %s interface", name.c_str());
            // Removes only the first virtual entry with that name and stops, since erasing shifts
            // later indexes.
            for (Json::ArrayIndex i = 0; i < nis.size(); ++i) {
                if (isFlaggedVirtual(nis[i]) && textOf(nis[i], NAME) == name) {
                    NRV::API::eraseArrayElement(nis, i);
                    break;
                }
            }
        }
        for (const std::string& name : missing) {
            NRV_LOG_INFO("[NI] Create new virtual iface: %s", name.c_str());
            Json::Value entry = defaultInterface();
            entry[NAME] = name;
            nis.append(entry);
        }
    }
    // Returns the validity of the whole record, not just the switch, and the changes stay in place
    // even when it is false.
    return isValid();
}

// Returns a null value on any failure, which restoreNisToDefaults tests for. Without the switch
// capability, the stored default layer comes back as loaded. With it, the switch is built from the
// member names of the system's eth switch ports object, and its virtual entries are created.
Json::Value NI::getDefaults() {
    const Json::Value layer = Database::getDefaultCollection(COLLECTION);
    if (!layer.isObject()) {
        NRV_LOG_ERROR("[NI] Failed to create default NI value");
        return Json::Value();
    }
    NI fresh(layer);
    const System system;
    if (system.hasCapability(SystemRecord::CAPABILITY_ETH_SWITCH)) {
        std::set<std::string> ports;
        const Json::Value* ethSwitch = findMember(system, SystemRecord::KEY_ETH_SWITCH);
        const Json::Value* portNode = ethSwitch != nullptr && ethSwitch->isObject() ? findMember(*ethSwitch, PORTS)
                                                                                      : nullptr;
        if (portNode != nullptr && portNode->isObject()) {
            for (const std::string& port : portNode->getMemberNames()) ports.insert(port);
        }
        const Json::Value switchNode = defaultSwitch(ports);
        // The switch must be in place first, because setVirtualInterfaces keeps only the group
        // ports the switch lists.
        fresh[SWITCH] = switchNode;
        if (!fresh.setVirtualInterfaces(switchNode[VIRTUAL_IFACES])) {
            NRV_LOG_ERROR("[NI] Failed to set default switch virtual interfaces and create default NI value");
            return Json::Value();
        }
    }
    return static_cast<const Json::Value&>(fresh);
}

// Replaces the record with the defaults and then reapplies the current switch's virtual groups to
// the default switch, so the virtual entries follow the current grouping.
bool NI::restoreNisToDefaults() {
    NRV_LOG_INFO("NI::restoreNisToDefaults");
    const Json::Value defaults = getDefaults();
    if (defaults.isNull()) return fail("Failed to build the network interfaces defaults", 500);
    const Json::Value* current = findMember(*this, SWITCH);
    const bool keepSwitch = current != nullptr && !current->isNull();
    // Copied by value because setData replaces the member that current points into.
    const Json::Value kept = keepSwitch ? *current : Json::Value();
    const Json::Value* defaultSwitchNode = findMember(defaults, SWITCH);
    // When the defaults carry a switch the current record must have one too; refusing here leaves
    // the record unchanged.
    if (!keepSwitch && defaultSwitchNode != nullptr && !defaultSwitchNode->isNull()) {
        NRV_LOG_ERROR("[NI] Failed to restore nis collection to defaults. Current ni collection has no switch node");
        return fail("Current network interfaces have no switch", 500);
    }
    // Snapshot used to roll back if the groups cannot be reapplied; a setData failure returns
    // without using it.
    const Json::Value before = *this;
    if (!setData(defaults)) return false;
    if (keepSwitch && !setVirtualInterfaces(kept.isObject() ? kept[VIRTUAL_IFACES] : Json::Value())) {
        static_cast<Json::Value&>(*this) = before;
        return false;
    }
    return validateAndSave();
}

}  // namespace GWX
}  // namespace NRV
