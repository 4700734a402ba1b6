/*
 * Turns already-read JSON records into the text lines of the network SMS replies: which Ethernet
 * ports are reported and what each one's SMS says, the WAN addresses, the current transport, the
 * WAN priority list and the serial-to-IP status. The functions only read their arguments and
 * return lines, leaving all reading of devices and all sending to the callers. Members are read as
 * text through jsonTextAt. Input that is not an array yields an empty list or a fallback line
 * rather than an error.
 */
#include "controllers/command/SmsNetworkLines.h"

#include <cstdint>
#include <map>

#include <nrv/Text.h>

#include "controllers/command/SmsReplyText.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// Only this exact text marks a port as unbridged. A missing "bridge" member reads as empty, so
// such a port is treated as bridged to an interface with an empty name.
const char* const NO_BRIDGE = "--";

// rfind starting at position 0 can only match at the start, so "eth0" matches "eth" and "veth0"
// does not.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The non-empty texts of an array member, in order.
std::vector<std::string> nonEmptyTexts(const Json::Value& array) {
    std::vector<std::string> texts;
    if (!array.isArray()) return texts;
    for (const Json::Value& element : array) {
        const std::string text = jsonText(element);
        if (!text.empty()) texts.push_back(text);
    }
    return texts;
}

// Skips the port's own element by address, not by name, so `port` must be an element of
// `interfaces` for that to hold. The first other entry with the name wins.
const Json::Value* findOtherEntryNamed(const Json::Value& interfaces, const Json::Value& port,
                                       const std::string& name) {
    if (!interfaces.isArray()) return nullptr;
    for (const Json::Value& entry : interfaces) {
        if (&entry != &port && jsonTextAt(entry, {"name"}) == name) return &entry;
    }
    return nullptr;
}

}  // namespace

bool isReportedEthernetPort(const Json::Value& entry) {
    const std::string name = jsonTextAt(entry, {"name"});
    // Both conditions are needed. For example, an available "eth1" or "swi0" is reported, but an
    // unavailable "eth1" or an available "wlan0" is not.
    return NRV::API::isTrueMember(entry, "available") && (startsWith(name, "eth") || startsWith(name, "swi"));
}

bool isUnbridgedPort(const Json::Value& entry) { return jsonTextAt(entry, {"bridge"}) == NO_BRIDGE; }

std::string ethernetModeText(const std::string& mode) {
    if (mode == "STATIC") return "Static";
    if (mode == "DHCP") return "DHCP Client";
    if (mode == "DHCP-ADDRESSES-ONLY") return "DHCP Client - Addr";
    // Unknown modes pass through unchanged, so "PPPOE" stays "PPPOE" and an empty mode stays
    // empty.
    return mode;
}

std::vector<std::string> ethernetPortLines(const Json::Value& port, const Json::Value& interfaces,
                                           const Json::Value& dnsServers) {
    const std::string name = jsonTextAt(port, {"name"});
    std::vector<std::string> lines = {name + " Status:", "MAC " + jsonTextAt(port, {"MAC"})};
    // An unbridged port gets seven lines from its own "ipv4" record; a bridged port gets five,
    // with the addresses taken from the bridge entry.
    if (isUnbridgedPort(port)) {
        lines.push_back("Mode " + ethernetModeText(jsonTextAt(port, {"ipv4", "mode"})));
        lines.push_back("IP " + jsonTextAt(port, {"ipv4", "ip"}));
        lines.push_back("Mask " + jsonTextAt(port, {"ipv4", "mask"}));
        lines.push_back("GW " + jsonTextAt(port, {"ipv4", "gateway"}));
        lines.push_back("DNS " + joinJsonStrings(dnsServers, ", "));
        return lines;
    }
    const std::string bridgeName = jsonTextAt(port, {"bridge"});
    const Json::Value* bridge = findOtherEntryNamed(interfaces, port, bridgeName);
    lines.push_back("Bridge " + bridgeName);
    // When no other entry has the bridge's name, the IP and Mask lines still appear, with empty
    // values.
    lines.push_back("IP " + (bridge != nullptr ? jsonTextAt(*bridge, {"ipv4", "ip"}) : std::string()));
    lines.push_back("Mask " + (bridge != nullptr ? jsonTextAt(*bridge, {"ipv4", "mask"}) : std::string()));
    return lines;
}

std::vector<std::string> wanIpLines(const Json::Value& interfaces) {
    std::vector<std::string> addresses;
    if (interfaces.isArray()) {
        for (const Json::Value& entry : interfaces) {
            // Only WAN entries marked available count.
            if (!NRV::API::isTrueMember(entry, "available") || jsonTextAt(entry, {"type"}) != "WAN") continue;
            const std::string name = jsonTextAt(entry, {"name"});
            const std::string ipv4 = jsonTextAt(entry, {"ipv4", "ip"});
            if (!ipv4.empty()) addresses.push_back(name + " IPv4:" + ipv4);
            const Json::Value& ipv6 = NRV::API::memberOrNull(entry, "ipv6");
            if (!NRV::API::isTrueMember(ipv6, "enabled")) continue;
            for (const std::string& address : nonEmptyTexts(NRV::API::memberOrNull(ipv6, "ip")))
                addresses.push_back(name + " IPv6:" + address);
            for (const std::string& address : nonEmptyTexts(NRV::API::memberOrNull(ipv6, "fixedIp")))
                addresses.push_back(name + " IPv6 FIXED IP:" + address);
        }
    }
    // With no address at all, the reply is a single sentence. Otherwise the "WAN IPs" header goes
    // in front of the addresses.
    if (addresses.empty()) return {"No WAN interfaces with IPs available."};
    addresses.insert(addresses.begin(), "WAN IPs");
    return addresses;
}

std::string currentTransport(const Json::Value& wanInfo) {
    std::string transport = "None";
    if (!wanInfo.isArray()) return transport;
    for (const Json::Value& entry : wanInfo) {
        // Keeps overwriting, so the last entry marked current wins. A current entry without
        // "interface" yields empty text, not "None".
        if (NRV::API::isTrueMember(entry, "current")) transport = jsonTextAt(entry, {"interface"});
    }
    return transport;
}

std::vector<std::string> wanPriorityLines(const Json::Value& configuredWans, const Json::Value& wanInfo) {
    // Keyed by the priority's low eight bits, as the reply has always sorted them.
    std::map<uint8_t, std::string> byPriority;
    // If either list is not an array, the result is empty and the WAN reply has only its header
    // lines.
    if (!configuredWans.isArray() || !wanInfo.isArray()) return {};
    for (const Json::Value& wan : configuredWans) {
        const Json::Value& interfaceName = NRV::API::memberOrNull(wan, "interface");
        const Json::Value* live = nullptr;
        for (const Json::Value& entry : wanInfo) {
            // Compares the JSON values themselves and keeps the last matching live entry.
            if (NRV::API::memberOrNull(entry, "interface") == interfaceName) live = &entry;
        }
        if (live == nullptr || !NRV::API::isTrueMember(*live, "available")) continue;
        const std::string priority = jsonTextAt(wan, {"priority"});
        int64_t key = 0;
        // A priority that is not a number is sorted as 0.
        if (!NRV::Text::parse(key, priority)) key = 0;
        const std::string state = NRV::API::isTrueMember(*live, "enabled") ? "enabled" : "disabled";
        // emplace keeps the first line for a key, so later WANs that collide are dropped. For
        // example, priorities "1" and "257" both map to key 1. The line shows the original
        // priority text.
        byPriority.emplace(static_cast<uint8_t>(key & 0xff), priority + " " + jsonText(interfaceName) + " " + state);
    }
    std::vector<std::string> lines;
    // The map iterates in ascending key order, so the lines come out sorted by the low eight bits
    // of the priority.
    for (const auto& entry : byPriority) lines.push_back(entry.second);
    return lines;
}

std::vector<std::string> serialStatusLines(const Json::Value& pipe, const Json::Value& counters) {
    // A disabled pipe gives one line, and `counters` is ignored.
    if (!NRV::API::isTrueMember(pipe, "enabled")) return {"Serial-IP Port Status: Disabled"};
    const std::string mode = jsonTextAt(pipe, {"mode"});
    std::vector<std::string> lines = {"Serial-IP Port Status:", "Mode: " + mode};
    // Any mode other than "SERVER", including an empty one, lists the server IP first, then the
    // port and protocol. "SERVER" lists the protocol before the port.
    if (mode != "SERVER") {
        lines.push_back("Server IP: " + jsonTextAt(pipe, {"ip"}));
        lines.push_back("Port: " + jsonTextAt(pipe, {"port"}));
        lines.push_back("Protocol: " + jsonTextAt(pipe, {"protocol"}));
    } else {
        lines.push_back("Protocol: " + jsonTextAt(pipe, {"protocol"}));
        lines.push_back("Port: " + jsonTextAt(pipe, {"port"}));
    }
    // Counters are read as text, so an empty `counters` record gives these three lines with empty
    // values.
    lines.push_back("TX Bytes: " + jsonTextAt(counters, {"tx"}));
    lines.push_back("RX Bytes: " + jsonTextAt(counters, {"rx"}));
    lines.push_back("DCD Status: " + jsonTextAt(counters, {"dcd"}));
    return lines;
}

}  // namespace GWX
}  // namespace NRV
