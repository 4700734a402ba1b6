/*
 * Reads the live interface state by running ifconfig and ip and by reading the per-interface
 * resolver files. Each method parses the text it gets with the local word and line splitters. All
 * members are static, and the only shared value is DEFAULT_MAC. Every entry point that runs a tool
 * or builds a file path from a name first checks that the name is a valid interface name. Parsing
 * relies on the classic ifconfig layout, with markers such as "HWaddr ", "inet addr:", "Mask:" and
 * "inet6 addr: ", and with blocks separated by blank lines.
 */
#include "controllers/network/InterfaceStatus.h"

#include <stdexcept>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const std::string INET6_MARKER = "inet6 addr: ";
const std::string LINK_SCOPE = "Scope:Link";

// Blank-separated words (runs of blanks and tabs count as one separator).
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    std::string word;
    for (char character : line) {
        if (character == ' ' || character == '\t' || character == '\r' || character == '\n') {
            if (!word.empty()) found.push_back(word);
            word.clear();
        } else {
            word += character;
        }
    }
    if (!word.empty()) found.push_back(word);
    return found;
}

std::vector<std::string> lines(const std::string& text) {
    // Collects each line that Text::getLine yields while it advances offset through the text.
    std::vector<std::string> found;
    std::size_t offset = 0;
    std::string line;
    while (Text::getLine(text, offset, line)) found.push_back(line);
    return found;
}

// Runs `ip` with the arguments; false when it fails.
bool runIp(const std::vector<std::string>& arguments, std::string& output) {
    // The output is cleared first, so the caller never sees text left over from an earlier call.
    output.clear();
    return NRV::System::execute("ip", arguments, output) == 0;
}

}  // namespace

const std::string InterfaceStatus::DEFAULT_MAC = "00:00:00:00:00:00";

// The address ends at "%" when there is a zone, else at "/". Without "/", prefixLength stays 0.
// For "fe80::1%eth0/64", std::stoi("64") gives 64 and the address is "fe80::1".
ipv6Address::ipv6Address(const std::string& value) : text(value), address(value) {
    const std::size_t slash = value.find('/');
    const std::size_t zone = value.find('%');
    if (slash != std::string::npos) {
        prefixLength = std::stoi(value.substr(slash + 1));
        address = value.substr(0, zone != std::string::npos ? zone : slash);
    } else if (zone != std::string::npos) {
        address = value.substr(0, zone);
    }
}

std::string InterfaceStatus::getValueAfter(const std::string& text, const std::string& marker) {
    const std::size_t start = text.find(marker);
    if (start == std::string::npos) return std::string();
    const std::size_t from = start + marker.size();
    const std::size_t end = text.find_first_of(" \n\r", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

Json::Value InterfaceStatus::parseIpv6Addresses(const std::string& block, bool linkLocal) {
    Json::Value addresses(Json::arrayValue);
    for (const std::string& line : lines(block)) {
        const std::size_t marker = line.find(INET6_MARKER);
        if (marker == std::string::npos) continue;
        // Comparing the two bools sends lines containing "Scope:Link" only to the link-local list,
        // and all other lines only to the other list.
        if ((line.find(LINK_SCOPE) != std::string::npos) != linkLocal) continue;
        const std::size_t from = marker + INET6_MARKER.size();
        const std::size_t end = line.find(' ', from);
        const std::string value = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
        try {
            const ipv6Address parsed(value);
            // The prefix length is written back as a number, so an address without "/" appears as
            // "<address>/0".
            addresses.append(parsed.address + "/" + std::to_string(parsed.prefixLength));
        } catch (const std::logic_error&) {
            // A prefix that is no number: not an address this API can show.
            NRV_LOG_DEBUG("[NI] Skipping IPv6 address without a numeric prefix: %s", NRV::Text::forLog(value).c_str());
        }
    }
    return addresses;
}

Json::Value InterfaceStatus::parseInterfaceStatus(const std::string& ifconfigText, const std::string& name) {
    // The full shape is filled with empty values first, so an interface that is not found still
    // gives every key.
    Json::Value status(Json::objectValue);
    status["MAC"] = "";
    status["ipv4"]["ip"] = "";
    status["ipv4"]["mask"] = "";
    status["ipv6"]["linkLocalIp"] = Json::Value(Json::arrayValue);
    status["ipv6"]["ip"] = Json::Value(Json::arrayValue);
    // The block starts at the first occurrence of the name anywhere in the text and runs to the
    // next blank line, or to the end of the text.
    const std::size_t start = ifconfigText.find(name);
    if (start == std::string::npos) return status;
    const std::size_t blank = ifconfigText.find("\n\n", start);
    const std::string block =
        ifconfigText.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    status["MAC"] = getValueAfter(block, "HWaddr ");
    status["ipv4"]["ip"] = getValueAfter(block, "inet addr:");
    status["ipv6"]["linkLocalIp"] = parseIpv6Addresses(block, true);
    status["ipv6"]["ip"] = parseIpv6Addresses(block, false);
    status["ipv4"]["mask"] = getValueAfter(block, "Mask:");
    return status;
}

std::string InterfaceStatus::getIpv4DefaultGateway(const std::string& name) {
    std::string output;
    // A failing `ip` call gives "".
    if (!NRV::API::isValidInterfaceName(name) || !runIp({"-4", "route", "list", "dev", name, "0/0"}, output)) {
        return std::string();
    }
    // The third word of each route line ("default via <gateway> ...").
    std::string gateways;
    for (const std::string& line : lines(output)) {
        const std::vector<std::string> found = words(line);
        gateways += (found.size() >= 3 ? found[2] : std::string()) + "\n";
    }
    return Text::trim(gateways);
}

std::string InterfaceStatus::getIpv6DefaultGateway(const std::string& name) {
    std::string output;
    if (!NRV::API::isValidInterfaceName(name) || !runIp({"-6", "route", "list", "dev", name}, output)) {
        return std::string();
    }
    std::string defaults;
    for (const std::string& line : lines(output)) {
        // Only lines containing "default" are kept. The word after the first "via " among them is
        // returned, so "default via fe80::1 dev eth0 metric 1024" gives "fe80::1", and later
        // defaults are ignored.
        if (line.find("default") != std::string::npos) defaults += line + "\n";
    }
    const std::size_t via = defaults.find("via ");
    if (via == std::string::npos) return std::string();
    const std::vector<std::string> found = words(defaults.substr(via));
    return found.size() >= 2 ? found[1] : std::string();
}

std::string InterfaceStatus::getIpv4Gateway(const std::string& ifconfigText, const std::string& name) {
    if (!NRV::API::isValidInterfaceName(name)) return std::string();
    const std::size_t position = ifconfigText.find(name);
    // A "ppp" name takes the peer address only when the name occurs in the text; otherwise it
    // falls through to the routing table like any other name.
    if (Text::startsWith(name, "ppp") && position != std::string::npos) {
        return getValueAfter(ifconfigText.substr(position), "P-t-P:");
    }
    std::string output;
    if (!runIp({"route", "show", "table", name}, output)) return std::string();
    const std::vector<std::string> found = words(output);
    return found.size() >= 3 ? found[2] : std::string();
}

Json::Value InterfaceStatus::ObtainDns(const std::string& name, int ipType) {
    Json::Value servers(Json::arrayValue);
    std::string path;
    // Any ipType other than IP_TYPE_V4 or IP_TYPE_V6 is logged and gives an empty array.
    if (ipType == IP_TYPE_V4) {
        path = "/var/run/resolv_" + name + ".conf";
    } else if (ipType == IP_TYPE_V6) {
        path = "/var/run/resolv_ipv6_" + name + ".conf";
    } else {
        NRV_LOG_ERROR("[NI] ObtainDns() called with unsupported ip_type value");
        return servers;
    }
    // Only a valid interface name keeps the file inside /var/run.
    std::string content;
    if (!NRV::API::isValidInterfaceName(name) || !NRV::System::readFile(Paths::map(path), content)) return servers;
    for (const std::string& line : lines(content)) {
        if (line.empty()) continue;
        const std::vector<std::string> parts = Text::split(line, ' ');
        if (parts.size() >= 2 && parts[0] == "nameserver") servers.append(parts[1]);
    }
    return servers;
}

namespace {

void fillDns(Json::Value& entry, const char* family, const Json::Value& servers) {
    Json::Value& node = entry[family];
    // Missing servers become "", and servers after the second are dropped. With one server, dns1
    // is that server and dns2 is "".
    node["dns1"] = servers.size() > 0 ? servers[0] : Json::Value("");
    node["dns2"] = servers.size() > 1 ? servers[1] : Json::Value("");
}

}  // namespace

void InterfaceStatus::fillIpv4Dns(Json::Value& entry, const std::string& name) {
    fillDns(entry, "ipv4", ObtainDns(name, IP_TYPE_V4));
}

void InterfaceStatus::fillIpv6Dns(Json::Value& entry, const std::string& name) {
    fillDns(entry, "ipv6", ObtainDns(name, IP_TYPE_V6));
}

std::string InterfaceStatus::getMacAddress(const std::string& name) {
    std::string output;
    if (!NRV::API::isValidInterfaceName(name)) return DEFAULT_MAC;
    // The exit status is ignored here; output without an "HWaddr" line gives DEFAULT_MAC.
    NRV::System::execute("ifconfig", {name}, output);
    for (const std::string& line : lines(output)) {
        if (line.find("HWaddr") == std::string::npos) continue;
        const std::vector<std::string> found = words(line);
        // The MAC is the fifth word of the first "HWaddr" line, as in "eth0 Link encap:Ethernet
        // HWaddr 00:11:22:33:44:55".
        return found.size() >= 5 ? found[4] : DEFAULT_MAC;
    }
    return DEFAULT_MAC;
}

namespace {

// One value of the interface's own `ifconfig` block, when it is a dotted
// IPv4 text.
std::string ifconfigIpv4Value(const std::string& name, const char* key) {
    std::string output;
    if (!NRV::API::isValidInterfaceName(name) || NRV::System::execute("ifconfig", {name}, output) != 0) {
        return std::string();
    }
    // The single-interface output is run through parseInterfaceStatus. A value that fails the IPv4
    // check, including a missing "", gives "".
    const std::string value = InterfaceStatus::parseInterfaceStatus(output, name)["ipv4"][key].asString();
    return NRV::API::isValidIpv4(value) ? value : std::string();
}

}  // namespace

std::string InterfaceStatus::obtainIp(const std::string& name) {
    NRV_LOG_INFO("[NI] obtainIp %s", name.c_str());
    return ifconfigIpv4Value(name, "ip");
}

std::string InterfaceStatus::obtainMask(const std::string& name) { return ifconfigIpv4Value(name, "mask"); }

int InterfaceStatus::runIfconfigAll(std::string& output) {
    output.clear();
    return NRV::System::execute("ifconfig", {"-a"}, output);
}

}  // namespace GWX
}  // namespace NRV
