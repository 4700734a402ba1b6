// The firewall summary: every setting a firewall page needs to know which
// ports and services are in use, gathered from the whole configuration and
// the interfaces' live state. Anyone who may read "firewall" reads it, so
// the secrets of the copied settings are blanked.
#include <string>

#include "controllers/network/Firewall.h"
#include "controllers/network/FirewallSummary.h"
#include "controllers/network/NIController.h"
#include "controllers/system/SystemSettings.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/Notifiers.h"
#include "core/SecretMembers.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// Each is compared with the whole "system/mode" text to set one passthrough flag of the summary;
// any other mode leaves both flags false.
const char* const MODE_PPP_PASSTHROUGH = "PPP-IP PASSTHROUGH";
const char* const MODE_SERIAL_MODEM_PASSTHROUGH = "SERIAL-MODEM PASSTHROUGH";

// Typed reads of the configuration database by path. A missing path reads as null, and a value of
// the wrong type gives "", false or 0 instead of failing.
class SummaryReader {
public:
    SummaryReader() : m_database(Database::instance()) {}

    Json::Value node(const std::string& path) { return m_database.get(path, Json::Value::nullSingleton()); }
    std::string text(const std::string& path) {
        const Json::Value value = node(path);
        return value.isString() ? value.asString() : std::string();
    }
    bool flag(const std::string& path) {
        const Json::Value value = node(path);
        return value.isBool() && value.asBool();
    }
    unsigned number(const std::string& path) {
        const Json::Value value = node(path);
        // A text or negative value, such as "514" or -1, reads as 0.
        return value.isUInt() ? value.asUInt() : 0;
    }

private:
    NRV::API::Database& m_database;
};

// Only a real boolean true counts; the object check comes first because jsoncpp allows a keyed
// lookup only on objects and null.
bool isTrue(const Json::Value& node, const char* key) { return node.isObject() && node[key].isBool() && node[key].asBool(); }

std::string textOf(const Json::Value& node, const char* key) {
    return node.isObject() && node[key].isString() ? node[key].asString() : std::string();
}

// Interfaces that take their IPv4 address from a DHCP server; bridge
// members count through their bridge.
Json::Value dhcpClients(const Json::Value& interfaces) {
    Json::Value names(Json::arrayValue);
    // A non-array input gives an empty list, never null, so the summary member is always an array.
    if (!interfaces.isArray()) return names;
    for (const Json::Value& entry : interfaces) {
        if (!isTrue(entry, "available")) continue;
        const std::string bridge = textOf(entry, "bridge");
        // Bridge members are skipped: an entry whose nitype is not BRIDGE and whose bridge is
        // neither "" nor "--" is left out. For example, a port with bridge "br0" is skipped, and
        // the bridge entry itself is examined instead.
        if (textOf(entry, "nitype") != "BRIDGE" && bridge != "--" && !bridge.empty()) continue;
        const std::string mode = textOf(entry["ipv4"], "mode");
        // Both DHCP and DHCP-ADDRESSES-ONLY count; any other mode, such as a static one, leaves
        // the interface out.
        if (mode == "DHCP" || mode == "DHCP-ADDRESSES-ONLY") names.append(entry["name"]);
    }
    return names;
}

// Copies each enabled server's "interface" value as it is; two enabled servers on one interface
// list it twice.
Json::Value enabledServerInterfaces(const Json::Value& servers) {
    Json::Value names(Json::arrayValue);
    if (!servers.isArray()) return names;
    for (const Json::Value& server : servers) {
        if (isTrue(server, "enabled")) names.append(server["interface"]);
    }
    return names;
}

// Only available interfaces with IPv6 enabled count. A WAN one is an IPv6 client, and a LAN one is
// listed once for each enabled DHCPv6 server naming it.
void addIpv6Roles(const Json::Value& interfaces, const Json::Value& servers6, Json::Value& clients6,
                  Json::Value& serverNames6) {
    if (!interfaces.isArray()) return;
    for (const Json::Value& entry : interfaces) {
        if (!isTrue(entry["ipv6"], "enabled") || !isTrue(entry, "available")) continue;
        const std::string type = textOf(entry, "type");
        if (type == "WAN") clients6.append(entry["name"]);
        if (type != "LAN" || !servers6.isArray()) continue;
        for (const Json::Value& server : servers6) {
            if (isTrue(server, "enabled") && textOf(server, "interface") == textOf(entry, "name")) {
                serverNames6.append(entry["name"]);
            }
        }
    }
}

// Asks the interface controller with the admin role rather than the caller's; the result becomes
// "ni", and its "nis" array feeds dhcpRoles.
Json::Value interfacesWithLiveState() {
    NIController controller;
    return controller.get(NRV::API::UserRole::admin(), "ni", Json::Value()).getResult();
}

}  // namespace

// A non-object dhcp gives null server lists, which yield empty arrays; all four members are always
// present.
Json::Value dhcpRoles(const Json::Value& interfaces, const Json::Value& dhcp) {
    Json::Value roles(Json::objectValue);
    roles["dhcpClients"] = dhcpClients(interfaces);
    const Json::Value servers = dhcp.isObject() ? dhcp["dhcps"] : Json::Value();
    roles["dhcpServers"] = enabledServerInterfaces(servers);
    Json::Value clients6(Json::arrayValue);
    Json::Value servers6(Json::arrayValue);
    addIpv6Roles(interfaces, dhcp.isObject() ? dhcp["dhcp6s"] : Json::Value(), clients6, servers6);
    roles["dhcpClients6"] = clients6;
    roles["dhcpServers6"] = servers6;
    return roles;
}

void hideSummarySecrets(Json::Value& summary) {
    // Each copied setting is named as its entry point ("nats" holds none);
    // the tunnels' configurations lose their key blocks with the rest.
    for (const std::string& key : summary.getMemberNames())
        NRV::API::SecretMembers::blankOut(key, summary[key]);
}

// Reads every setting fresh from the database. The Node-RED override and the later flags adjust
// the copies after they are made, and secrets are blanked last, so every copied setting passes
// through it.
Json::Value FirewallController::buildSummary() {
    SummaryReader database;
    Json::Value summary(Json::objectValue);
    summary["lanIp"] = database.text("lan/ip");
    summary["commissionMode"] = User::isCommissioningNeeded();
    summary["platform"] = Notifiers::platformName(Notifiers::instance().getPlatform());
    summary["pppKeepAlive"] = database.node("ppp/keepAlive");
    summary["dnsEnabled"] = database.flag("dns/enabled");
    summary["sntpEnabled"] = database.flag("sntp/enabled");
    summary["telauto"] = database.node("autoDialout");
    // Pairs of summary key and database path; they match except "nats", which is read from "nat".
    const struct {
        const char* key;
        const char* path;
    } copies[] = {{"ddns", "ddns"},
                  {"gps", "gps"},
                  {"remoteAccess", "remoteAccess"},
                  {"remoteManagement", "remoteManagement"},
                  {"greTunnels", "greTunnels"},
                  {"ipsecTunnels", "ipsecTunnels"},
                  {"ovpnTunnels", "ovpnTunnels"},
                  {"ipPipes", "ipPipes"},
                  {"filters", "filters"},
                  {"nats", "nat"},
                  {"trustedIp", "trustedIp"},
                  {"smtp", "smtp"},
                  {"snmp", "snmp"},
                  {"radius", "radius"},
                  {"wanmngr", "wanmngr"},
                  {"serial", "serial"},
                  {"eventlog", "eventlog"},
                  {"scada", "scada"}};
    // A missing path copies as null, so every key in the table is present in the summary.
    for (const auto& copy : copies) summary[copy.key] = database.node(copy.path);
    Json::Value syslog(Json::objectValue);
    syslog["enabled"] = database.flag("syslog/enabled");
    syslog["port"] = database.number("syslog/port");
    syslog["protocol"] = database.text("syslog/protocol");
    summary["syslog"] = syslog;
    summary["ni"] = interfacesWithLiveState();

    const Json::Value& ni = summary["ni"];
    // DHCP client roles come from the interfaces with their live state, not from the stored
    // interface settings.
    const Json::Value roles = dhcpRoles(ni.isObject() ? ni["nis"] : Json::Value(), database.node("dhcp"));
    for (const char* key : {"dhcpClients", "dhcpServers", "dhcpClients6", "dhcpServers6"}) summary[key] = roles[key];

    const System system;
    Json::Value& remoteAccess = summary["remoteAccess"];
    // Without the nodeRed capability, a stored Node-RED access is shown as closed on both sides;
    // only the summary copy changes.
    if (!system.hasCapability("nodeRed") && remoteAccess.isObject() && remoteAccess.isMember("nodeRed")) {
        remoteAccess["nodeRed"]["lan"] = false;
        remoteAccess["nodeRed"]["wan"] = false;
    }
    const std::string mode = database.text("system/mode");
    summary["pppPassthroughEnabled"] = mode == MODE_PPP_PASSTHROUGH;
    summary["serialModemPassthroughEnabled"] = mode == MODE_SERIAL_MODEM_PASSTHROUGH;
    summary["dockerEnabled"] = system.hasCapability("docker");
    summary["firewall"] = database.node("firewall");

    hideSummarySecrets(summary);
    return summary;
}

}  // namespace GWX
}  // namespace NRV
