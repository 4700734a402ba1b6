/*
 * Validates and edits the DHCP settings model. doValidate walks the IPv4 list "dhcps" and then the
 * IPv6 list "dhcp6s", sending each entry through its own validator and stopping at the first
 * failure. Each failure leaves its message in the model through fail, prefixed by a position
 * label. The fixed-address edits take a server object by reference, normally an element of this
 * model's own data, so the caller's later save through the model stores them. retainInterfaces
 * prunes both lists by interface name. The position-based helpers act only on "dhcps" and ignore
 * positions that name no object.
 */
#include "controllers/network/Dhcp.h"

#include <map>

#include <nrv/Logger.h>

#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_SERVERS = "dhcps";
const char* const KEY_SERVERS6 = "dhcp6s";
const char* const KEY_INTERFACE = "interface";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_FIXED = "fixedAddresses";
const char* const KEY_MAC = "mac";
const char* const KEY_IP = "ip";
const char* const KEY_OPTIONS = "options";
const char* const KEY_MAX_LEASES = "maxLeases";
const char* const KEY_DOMAIN = "domain";
const char* const KEY_SUBNET_ADDRESS = "subnetAddress";
const char* const KEY_GATEWAY = "defaultGateway";
const unsigned SUPPORTED_VERSION = 2;

// Builds the message prefix for an entry; for example label("dhcps", 2) gives "[dhcps][2] ".
std::string label(const char* list, int index) { return "[" + std::string(list) + "][" + std::to_string(index) + "] "; }

// The text of a value as the IPv6 checks compare it: null is empty, booleans
// and numbers their plain text; objects and arrays have none.
bool valueText(const Json::Value& value, std::string& text) {
    if (value.isNull()) {
        text.clear();
    } else if (value.isBool()) {
        text = value.asBool() ? "true" : "false";
    } else if (value.isString()) {
        text = value.asString();
    } else if (value.isIntegral()) {
        // Values that fit a signed 64-bit integer print as signed. Larger unsigned values print
        // through asUInt64, so they are not wrapped into negatives.
        text = value.isInt64() ? std::to_string(value.asInt64()) : std::to_string(value.asUInt64());
    } else if (value.isDouble()) {
        text = NRV::API::Model::numberToString(value);
    } else {
        // Objects and arrays report failure instead of an empty text, so callers reject them
        // rather than treat them as absent.
        return false;
    }
    return true;
}

// Yields empty text when the member is missing or is not a string. Such an entry therefore matches
// no real interface name, MAC or IP in the comparisons below.
std::string memberText(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Exact, case-sensitive comparison; "stateless" matches none of the upper-case words.
bool isOneOf(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
        if (text == word) return true;
    }
    return false;
}

// Drops, one walk at a time, the first entry of `list` whose interface is not
// among `names`, until a walk removes nothing.
void retainIn(Json::Value& list, const std::set<std::string>& names, const char* logFormat) {
    if (!list.isArray()) return;
    bool removed = true;
    while (removed) {
        removed = false;
        // The walk restarts after each erase because erasing shifts later elements down.
        // Continuing with the same index would skip the element that moved into the erased slot.
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const std::string name = memberText(list[i], KEY_INTERFACE);
            if (names.count(name) == 0) {
                NRV_LOG_INFO(logFormat, name.c_str());
                NRV::API::eraseArrayElement(list, i);
                removed = true;
                break;
            }
        }
    }
}

}  // namespace

Dhcp::Dhcp() : Model(Builder("dhcp", "dhcp").resolveDefaults()) {}

Dhcp::Dhcp(const Json::Value& data) : Model(Builder("dhcp", "dhcp").setDefaults(data).resolveDefaults()) {}

unsigned Dhcp::getSupportedVersion() const { return SUPPORTED_VERSION; }

// Both lists must be arrays. Entry validators set errorText to their position label, so the first
// failing entry's message names its list and index.
bool Dhcp::doValidate() {
    if (!validateArray(KEY_SERVERS)) return false;
    const Json::Value& servers = (*this)[KEY_SERVERS];
    for (Json::ArrayIndex i = 0; i < servers.size(); ++i) {
        if (!validateDhcpServer(servers[i], static_cast<int>(i))) return false;
    }
    if (!validateArray(KEY_SERVERS6)) return false;
    const Json::Value& servers6 = (*this)[KEY_SERVERS6];
    for (Json::ArrayIndex i = 0; i < servers6.size(); ++i) {
        if (!validateDhcp6Server(servers6[i], static_cast<int>(i))) return false;
    }
    return true;
}

// Expects that "options" was already checked as an array; a missing member reads as null with size
// 0 and passes. For example, a number at position 1 fails with "[options][1] ".
bool Dhcp::validateOptions(const Json::Value& server) {
    const Json::Value& options = server[KEY_OPTIONS];
    for (Json::ArrayIndex k = 0; k < options.size(); ++k) {
        if (!options[k].isString()) return fail("[options][" + std::to_string(k) + "] ");
    }
    return true;
}

bool Dhcp::validateDhcpServer(const Json::Value& server, int index) {
    // A negative index leaves errorText as it was, so the messages carry no position label.
    if (index >= 0) errorText = label(KEY_SERVERS, index);
    if (!validateStringIn(server, KEY_INTERFACE, MAX_STRING_LENGTH)) return false;
    if (!validateBoolIn(server, KEY_ENABLED)) return false;
    if (!validateIpAddressIn(server, KEY_SUBNET_ADDRESS)) return false;
    if (!validateIpAddressIn(server, "subnetMask")) return false;
    // The gateway check replaces the validator's own message with a fixed text.
    if (!validateIpAddressIn(server, KEY_GATEWAY)) return fail("bad [defaultGateway] property");
    if (!validateUIntIn(server, "leaseTime")) return false;
    if (!validateArrayIn(server, KEY_FIXED)) return false;

    // These maps remember the first index at which each MAC and each IP appeared. A later
    // duplicate is reported against that first index; for example, entries 0 and 2 sharing a MAC
    // fail with "already exists at index 0". The comparison is on exact text, so the same MAC in
    // different letter case is not caught here.
    std::map<std::string, Json::ArrayIndex> macs;
    std::map<std::string, Json::ArrayIndex> ips;
    const Json::Value& fixed = server[KEY_FIXED];
    for (Json::ArrayIndex j = 0; j < fixed.size(); ++j) {
        if (!validateFixedAddress(fixed[j], static_cast<int>(j))) return false;
        const std::string mac = fixed[j][KEY_MAC].asString();
        const std::string ip = fixed[j][KEY_IP].asString();
        const auto knownMac = macs.find(mac);
        if (knownMac != macs.end()) {
            return fail("a fixed address with mac " + mac + " already exists at index " +
                        std::to_string(knownMac->second));
        }
        const auto knownIp = ips.find(ip);
        if (knownIp != ips.end()) {
            return fail("a fixed address with ip " + ip + " already exists at index " +
                        std::to_string(knownIp->second));
        }
        // Recorded only after both lookups pass, so each map keeps the earliest index.
        macs.emplace(mac, j);
        ips.emplace(ip, j);
    }

    if (!validateIpAddressIn(server, "rangeStart")) return false;
    if (!validateIpAddressIn(server, "rangeEnd")) return false;
    if (!NRV::API::isValidIpv4Range(server["rangeStart"].asString(), server["rangeEnd"].asString())) {
        return fail("bad address lease range");
    }
    if (!validateArrayIn(server, KEY_OPTIONS)) return false;
    if (!validateOptions(server)) return false;
    // "maxLeases" and "domain" are optional; they are type-checked only when validateSetIn accepts
    // the key.
    if (validateSetIn(server, KEY_MAX_LEASES) && !validateUIntIn(server, KEY_MAX_LEASES)) return false;
    if (validateSetIn(server, KEY_DOMAIN) && !validateStringIn(server, KEY_DOMAIN, MAX_STRING_LENGTH)) return false;
    return true;
}

bool Dhcp::validateDhcp6Server(const Json::Value& server, int index) {
    const std::string prefix = label(KEY_SERVERS6, index);
    // Every failure below also puts the prefix into its own message, so the label appears even
    // when fail replaces the text.
    errorText = prefix;
    if (!validateStringIn(server, KEY_INTERFACE, MAX_STRING_LENGTH)) return fail(prefix + "missing [interface] property");
    if (!validateBoolIn(server, KEY_ENABLED)) return fail(prefix + "missing [enabled] property");
    if (!validateStringIn(server, "subnetPrefix", MAX_STRING_LENGTH)) {
        return fail(prefix + "missing [subnetPrefix] property");
    }
    const std::string subnetPrefix = server["subnetPrefix"].asString();
    // An empty prefix is allowed; any other text must parse as IPv6.
    if (!subnetPrefix.empty() && !NRV::API::isValidIpv6(subnetPrefix)) return fail(prefix + "invalid [subnetPrefix]");
    const Json::Value* prefixLength = NRV::API::findMember(server, "subnetPrefixLength");
    if (prefixLength == nullptr) return fail(prefix + "missing [subnetPrefixLength] property");
    std::string text;
    // Read through valueText, so both the number 64 and the string "64" reach the prefix-length
    // check as the same text.
    if (!valueText(*prefixLength, text) || !NRV::API::isValidPrefixLength(text)) {
        return fail(prefix + "invalid [subnetPrefixLength] property");
    }
    if (!validateUIntIn(server, "leaseTime")) return fail(prefix + "missing [leaseTime] property");
    // The range ends are optional. A missing member, a null value or empty text passes; anything
    // else must be an IPv6 address.
    for (const char* key : {"rangeStart", "rangeEnd"}) {
        const Json::Value* address = NRV::API::findMember(server, key);
        if (address == nullptr) continue;
        if (!valueText(*address, text) || (!text.empty() && !NRV::API::isValidIpv6(text))) {
            return fail(prefix + "invalid [" + key + "] property");
        }
    }
    const Json::Value* mode = NRV::API::findMember(server, "mode");
    if (mode != nullptr &&
        (!valueText(*mode, text) || !isOneOf(text, {"STATELESS", "STATEFUL", "STATELESS_AND_STATEFUL"}))) {
        return fail(prefix + "invalid [mode] property");
    }
    const Json::Value* modeRA = NRV::API::findMember(server, "modeRA");
    if (modeRA != nullptr && (!valueText(*modeRA, text) || !isOneOf(text, {"DISABLED", "SLAAC", "STATELESS"}))) {
        return fail(prefix + "invalid [modeRA] property");
    }
    if (!validateArrayIn(server, KEY_OPTIONS)) return false;
    if (!validateOptions(server)) return false;
    // Unlike the IPv4 path, optional keys here count as present whenever the member exists,
    // including when it is null.
    if (NRV::API::findMember(server, KEY_MAX_LEASES) != nullptr && !validateUIntIn(server, KEY_MAX_LEASES)) {
        return fail(prefix + "invalid [maxLeases] property");
    }
    if (NRV::API::findMember(server, KEY_DOMAIN) != nullptr &&
        !validateStringIn(server, KEY_DOMAIN, MAX_STRING_LENGTH)) {
        return fail(prefix + "invalid [domain] property");
    }
    return true;
}

bool Dhcp::validateFixedAddress(const Json::Value& entry, int index) {
    const std::string prefix = index >= 0 ? label(KEY_FIXED, index) : std::string();
    const Json::Value* mac = NRV::API::findMember(entry, KEY_MAC);
    // Presence is checked before type, so a missing member reports "missing" and a wrong value
    // reports "bad".
    if (mac == nullptr) return fail(prefix + "missing [mac] property");
    const Json::Value* ip = NRV::API::findMember(entry, KEY_IP);
    if (ip == nullptr) return fail(prefix + "missing [ip] property");
    if (!mac->isString() || !NRV::API::isValidMacAddress(mac->asString())) return fail(prefix + "bad [mac] property");
    if (!ip->isString() || !NRV::API::isValidIpv4(ip->asString())) return fail(prefix + "bad [ip] property");
    return true;
}

// Checks the entry first, then compares its MAC and IP text with every existing entry. The entry
// is appended only when nothing clashes. The change lives in `server` only and is stored when the
// caller saves the model.
bool Dhcp::addFixedAddress(Json::Value& server, const Json::Value& entry) {
    if (!validateFixedAddress(entry, -1)) return false;
    if (!validateArrayIn(server, KEY_FIXED)) return false;
    for (const Json::Value& known : server[KEY_FIXED]) {
        if (memberText(known, KEY_MAC) == entry[KEY_MAC].asString()) return fail("MAC Address is already fixed");
        if (memberText(known, KEY_IP) == entry[KEY_IP].asString()) return fail("IP Address is already fixed");
    }
    server[KEY_FIXED].append(entry);
    return true;
}

bool Dhcp::editFixedAddress(Json::Value& server, Json::ArrayIndex position, const Json::Value& entry) {
    if (!validateFixedAddress(entry, -1)) return false;
    if (!validateArrayIn(server, KEY_FIXED)) return false;
    Json::Value& fixed = server[KEY_FIXED];
    if (position >= fixed.size()) return fail("[fixedAddresses] no entry at index [" + std::to_string(position) + "]");
    // The entry's own position is skipped, so writing an entry back with its MAC and IP unchanged
    // passes. For example, with entries 0 and 1, giving entry 1 the MAC of entry 0 fails with "at
    // index [0]".
    for (Json::ArrayIndex i = 0; i < fixed.size(); ++i) {
        if (i == position) continue;
        if (memberText(fixed[i], KEY_MAC) == entry[KEY_MAC].asString()) {
            return fail("MAC Address is already fixed at index [" + std::to_string(i) + "]");
        }
        if (memberText(fixed[i], KEY_IP) == entry[KEY_IP].asString()) {
            return fail("IP Address is already fixed at index [" + std::to_string(i) + "]");
        }
    }
    fixed[position] = entry;
    return true;
}

bool Dhcp::removeFixedAddress(Json::Value& server, Json::ArrayIndex position) {
    Json::Value* fixed = NRV::API::findMember(server, KEY_FIXED);
    // A missing list and a position the erase refuses both give the same "no entry" message.
    if (fixed == nullptr || !NRV::API::eraseArrayElement(*fixed, position)) {
        return fail("[fixedAddresses] no entry at index [" + std::to_string(position) + "]");
    }
    return true;
}

bool Dhcp::retainInterfaces(const std::set<std::string>& names) {
    if (Json::Value* servers = NRV::API::findMember(*this, KEY_SERVERS)) {
        retainIn(*servers, names, "[DHCP] Remove DHCP entry for %s interface");
    }
    if (Json::Value* servers6 = NRV::API::findMember(*this, KEY_SERVERS6)) {
        retainIn(*servers6, names, "[DHCP] Remove DHCP6 entry for %s interface");
    }
    // The lists are already pruned when validation runs. A false result still leaves the pruned
    // data in memory.
    return isValid();
}

int Dhcp::findEnabledServer(const std::string& interfaceName) const {
    const Json::Value* servers = NRV::API::findMember(*this, KEY_SERVERS);
    if (servers == nullptr || !servers->isArray()) return -1;
    for (Json::ArrayIndex i = 0; i < servers->size(); ++i) {
        const Json::Value& server = (*servers)[i];
        const Json::Value* enabled = NRV::API::findMember(server, KEY_ENABLED);
        // "enabled" must be a real boolean true; the string "true" does not count.
        if (memberText(server, KEY_INTERFACE) == interfaceName && enabled != nullptr && enabled->isBool() &&
            enabled->asBool()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Json::Value* Dhcp::serverAt(int position) {
    Json::Value* servers = NRV::API::findMember(*this, KEY_SERVERS);
    if (position < 0 || servers == nullptr || !servers->isArray() ||
        static_cast<Json::ArrayIndex>(position) >= servers->size()) {
        return nullptr;
    }
    Json::Value& server = (*servers)[static_cast<Json::ArrayIndex>(position)];
    // A non-object element yields null, so the setters below write only into existing objects.
    return server.isObject() ? &server : nullptr;
}

std::string Dhcp::getServerSubnetAddress(int position) const {
    const Json::Value* servers = NRV::API::findMember(*this, KEY_SERVERS);
    if (position < 0 || servers == nullptr || !servers->isArray() ||
        static_cast<Json::ArrayIndex>(position) >= servers->size()) {
        return std::string();
    }
    // Empty for a bad position, a non-object element or a non-string "subnetAddress".
    return memberText((*servers)[static_cast<Json::ArrayIndex>(position)], KEY_SUBNET_ADDRESS);
}

void Dhcp::switchOffServer(int position) {
    // An invalid position is a silent no-op. Like the setter below, this changes memory only; a
    // separate save stores it.
    if (Json::Value* server = serverAt(position)) (*server)[KEY_ENABLED] = false;
}

void Dhcp::setServerGateway(int position, const std::string& gateway) {
    if (Json::Value* server = serverAt(position)) (*server)[KEY_GATEWAY] = gateway;
}

}  // namespace GWX
}  // namespace NRV
