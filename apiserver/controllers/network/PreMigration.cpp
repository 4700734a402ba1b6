/*
 * Carries old flat network sections of a migration's delta layer into the current layout of the
 * destination layer. Each step reads the delta through read, which never creates anything, and
 * writes the destination through access, which creates missing members as null and skips nodes
 * that are neither objects nor null. A step does nothing when the delta already holds the new
 * section, when the old section is missing, or when the destination lacks the matching interface
 * or server.
 */
#include "controllers/network/PreMigration.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::findMember;

// These twelve members are copied from the old "dhcp" section onto the matching server,
// overwriting what the server held; any member the old section lacks becomes null on the server.
const char* const DHCP_MEMBERS[] = {"enabled",   "subnetAddress", "subnetMask", "defaultGateway",
                                    "domain",    "leases",        "leaseTime",  "maxLeases",
                                    "rangeStart", "rangeEnd",     "fixedAddresses", "options"};

// The member of a delta node, or null; never creates anything.
const Json::Value& read(const Json::Value& node, const char* name) {
    const Json::Value* member = findMember(node, name);
    // The shared null singleton is static, so the returned reference stays valid for callers.
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

// The member of a destination node, created as null when missing; none when
// the node cannot hold members.
Json::Value* access(Json::Value& node, const char* name) {
    // jsoncpp's operator[] turns a null node into an object and fails on any other kind, hence
    // this check.
    if (!node.isObject() && !node.isNull()) return nullptr;
    return &node[name];
}

// The first element of `list` whose `key` text is `name`.
Json::Value* findNamed(Json::Value* list, const char* key, const std::string& name) {
    if (list == nullptr || !list->isArray()) return nullptr;
    // Calling access on each element creates a null `key` member in object elements that lack it,
    // and turns null elements into objects.
    for (Json::Value& element : *list) {
        const Json::Value* value = access(element, key);
        if (value != nullptr && value->isString() && value->asString() == name) return &element;
    }
    return nullptr;
}

// Resolves root.first.second, creating both levels as null when missing; e.g. an empty destination
// becomes {"ni":{"nis":null}} even when nothing is then found there.
Json::Value* accessPath(Json::Value& root, const char* first, const char* second) {
    Json::Value* node = access(root, first);
    return node != nullptr ? access(*node, second) : nullptr;
}

void migrateLan(Json::Value& destination, const Json::Value& delta, const std::string& interfaceName) {
    const Json::Value& lan = read(delta, "lan");
    // A delta with a non-null "ni" already uses the new layout, so its "lan" section is not
    // carried over.
    if (!read(delta, "ni").isNull() || lan.isNull()) return;
    Json::Value* element = findNamed(accessPath(destination, "ni", "nis"), "name", interfaceName);
    if (element == nullptr) return;
    Json::Value* ipv4 = access(*element, "ipv4");
    // An "ipv4" that exists as a string, number or array is left alone.
    if (ipv4 == nullptr || (!ipv4->isObject() && !ipv4->isNull())) return;
    // All three members are overwritten; e.g. a "lan" holding only "ip" leaves "mask" and
    // "gateway" null on the interface.
    for (const char* member : {"ip", "mask", "gateway"}) (*ipv4)[member] = read(lan, member);
}

void migrateDhcp(Json::Value& destination, const Json::Value& delta, const std::string& interfaceName) {
    const Json::Value& dhcp = read(delta, "dhcp");
    // Unlike the "ni" test, any "dhcps" member here, even a null one, marks the new layout and
    // stops this step.
    if (dhcp.isNull() || findMember(dhcp, "dhcps") != nullptr) return;
    // The server whose "interface" text equals the LAN interface, e.g. "br0".
    Json::Value* server = findNamed(accessPath(destination, "dhcp", "dhcps"), "interface", interfaceName);
    if (server == nullptr) return;
    for (const char* member : DHCP_MEMBERS) (*server)[member] = read(dhcp, member);
}

void migrateEventLog(Json::Value& destination, const Json::Value& delta) {
    const Json::Value& syslog = read(delta, "syslog");
    if (!read(delta, "eventlog").isNull() || syslog.isNull()) return;
    const Json::Value* severity = findMember(syslog, "severityLevel");
    const Json::Value* remote = findMember(syslog, "remote");
    // Both members must be present in the old "syslog"; its other members are never carried.
    if (severity == nullptr || remote == nullptr) return;
    Json::Value* eventlog = access(destination, "eventlog");
    // Members of an existing "eventlog" other than these two keep their values.
    if (eventlog == nullptr || (!eventlog->isObject() && !eventlog->isNull())) return;
    (*eventlog)["severityLevel"] = *severity;
    (*eventlog)["remote"] = *remote;
}

}  // namespace

std::string previousLanInterface(bool partnerEdition) { return partnerEdition ? "eth0" : "br0"; }

void migratePreviousNetworkLayout(Json::Value& destination, const Json::Value& delta,
                                  const std::string& interfaceName) {
    // The three steps write separate destination sections ("ni", "dhcp", "eventlog"), so none
    // depends on another's result.
    migrateLan(destination, delta, interfaceName);
    migrateDhcp(destination, delta, interfaceName);
    migrateEventLog(destination, delta);
}

}  // namespace GWX
}  // namespace NRV
