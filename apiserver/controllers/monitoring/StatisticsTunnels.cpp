// Tunnel gatherers: the kernel's IP tunnels ("gre"), the IPsec tunnels' link
// state ("ipsecLinkStatus") and traffic over the cellular link ("ipsec"), and
// the OpenVPN tunnels with their traffic and clients ("ovpn"). The configured
// tunnels come from the configuration; their state from the tools and the
// status files the tunnel daemons keep under /var/run. Counters are 64-bit:
// long-running tunnels pass 4 GiB.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/OvpnTunnelsController.h"
#include "core/Database.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using NRV::API::isTrueMember;
using NRV::API::memberOrNull;

namespace {

// Database key of the configured IPsec tunnels; getIpsecLinkStatus and getIpsecStats both read it.
const char* const IPSEC_TUNNELS = "ipsecTunnels";
const char* const OVPN_TUNNELS = "ovpnTunnels";
// Marker searched for in each "ipsec status" line; the text before it holds the connection name
// and its bracketed instance.
const char* const ESTABLISHED = ": ESTABLISHED";
const char* const LIFETIME_CURRENT = "lifetime current:";
// Placeholder kept in rx and tx until the status file gives a count that parses.
const char* const NOT_AVAILABLE = "n/a";
// In a server status file this line ends the client list, so parseOvpnClients stops reading there.
const char* const ROUTING_TABLE = "ROUTING TABLE";
// Device names are cut to this length; for example "tun" plus a 14-letter tunnel name is 17
// characters and becomes its first 15.
const std::size_t DEVICE_NAME_MAX = 15;  // IFNAMSIZ without the terminator
// Lines at the head of a server status file that come before the first client row and are skipped.
const unsigned OVPN_TITLE_LINES = 3;

// Gives an empty string for a missing or non-string member, so callers can concatenate and compare
// without type checks.
std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value& value = memberOrNull(node, key);
    return value.isString() ? value.asString() : std::string();
}

// A decimal count; 0 when the text is not one (the answer must still come).
int64_t countOf(const std::string& text) {
    int64_t value = 0;
    // The text is trimmed first, so " 840 " counts as 840.
    return Text::parse(value, Text::trim(text)) ? value : 0;
}

// The lines of a text; a final line feed ends the last line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t offset = 0;
    std::string line;
    while (Text::getLine(text, offset, line)) lines.push_back(line);
    return lines;
}

// Six counters of an "ip -s tunnel" counter line under their names; a word
// that is no number counts 0.
Json::Value countersOf(const std::string& line, const std::vector<const char*>& names) {
    // Each name takes the next whitespace-separated word, so names map to columns by position: the
    // first name gets the first word.
    std::istringstream words(line);
    Json::Value counters(Json::objectValue);
    for (const char* name : names) {
        std::string word;
        words >> word;
        uint64_t value = 0;
        // Stored as a 64-bit unsigned value so byte counters past 4 GiB keep their full value.
        counters[name] = static_cast<Json::UInt64>(Text::parse(value, word) ? value : 0);
    }
    return counters;
}

// A tool run without a shell; its failure logged as the statistics log them.
bool runTool(const std::string& program, const std::vector<std::string>& arguments, std::string& output) {
    const int status = NRV::System::execute(program, arguments, output);
    if (status == 0) return true;
    // The command line is rebuilt only for the log message; both it and the tool's output go
    // through Text::forLog before logging.
    const std::string line = program + " " + Text::join(arguments, " ");
    NRV_LOG_ERROR("[STATS] Error Code [%d] while running cmd: %s", status, NRV::Text::forLog(line).c_str());
    NRV_LOG_ERROR("[STATS] Error String [%s]", NRV::Text::forLog(output).c_str());
    return false;
}

// An OpenVPN tunnel's status file; false when a name could leave /var/run,
// holds a NUL (a name stored before names were checked for one) or the file
// cannot be read.
bool readTunnelFile(const std::string& prefix, const std::string& name, std::string& content) {
    content.clear();
    // The set is built with an explicit length of 2 so that it holds the NUL; a plain "/\0"
    // literal would stop at the NUL and only '/' would be searched for.
    if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos) return false;
    // For example, prefix "openvpn_" and name "site1" give /var/run/openvpn_site1.status, passed
    // through Paths::map.
    return NRV::System::readFile(Paths::map("/var/run/" + prefix + name + ".status"), content);
}

// The address of an OpenVPN "real address": the text before the port. An
// IPv6 address keeps its own colons and loses its brackets.
std::string addressOf(const std::string& realAddress) {
    std::string address = realAddress.substr(0, realAddress.rfind(':'));
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    return address;
}

}  // namespace

// ---- GRE and other kernel IP tunnels ---------------------------------------

Json::Value StatisticsController::parseIpTunnels(const std::string& text) {
    // Stays null when no complete tunnel block is found.
    Json::Value answer;
    const std::vector<std::string> lines = linesOf(text);
    // Five lines per tunnel: the tunnel, then titles and counters of each
    // direction.
    std::string name;
    Json::Value tunnel;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are grouped by index modulo 5, so the parse depends on exactly five lines per
        // tunnel; one extra or missing line shifts every later tunnel.
        switch (i % 5) {
        case 0: {
            std::istringstream words(lines[i]);
            std::string label, mode, remote, local, ttl;
            name.clear();
            words >> name >> mode >> label >> remote >> label >> local >> label >> ttl;
            if (!name.empty()) name.pop_back();  // the ":" that ends it
            tunnel = Json::Value(Json::objectValue);
            tunnel["mode"] = mode;
            tunnel["remoteIp"] = remote;
            tunnel["localIp"] = local;
            tunnel["ttl"] = ttl;
            break;
        }
        case 2:
            // The third line of each block holds the receive counters. The fifth line holds the
            // transmit counters, whose columns differ.
            tunnel["rx"] = countersOf(lines[i], {"packets", "bytes", "errors", "csumErrors", "outOfSequence", "Mcasts"});
            break;
        case 4:
            tunnel["tx"] = countersOf(lines[i], {"packets", "bytes", "errors", "deadLoop", "noRoute", "noBuffs"});
            // The tunnel is stored only once its fifth line is seen, so a trailing incomplete
            // block is dropped, as is a block with no name.
            if (!name.empty()) answer[name] = tunnel;
            break;
        default: break;  // column titles
        }
    }
    return answer;
}

void StatisticsController::getGreStats(Json::Value& answer, const std::string&, const Json::Value&) {
    std::string output;
    // When the tool fails, the answer is left as the caller passed it.
    if (runTool("ip", {"-s", "tunnel"}, output)) answer = parseIpTunnels(output);
}

// ---- IPsec -------------------------------------------------------------------

std::vector<std::string> StatisticsController::parseEstablishedConnections(const std::string& text) {
    std::vector<std::string> names;
    for (const std::string& line : linesOf(text)) {
        const std::size_t established = line.find(ESTABLISHED);
        if (established == std::string::npos) continue;
        // "name[instance]: ESTABLISHED ...": the name without its instance.
        const std::string head = line.substr(0, established);
        const std::size_t bracket = head.rfind('[');
        // A line with the marker but no bracketed instance is ignored.
        if (bracket == std::string::npos) continue;
        names.push_back(Text::trim(head.substr(0, bracket)));
    }
    return names;
}

void StatisticsController::getIpsecLinkStatus(Json::Value& answer, const std::string&, const Json::Value&) {
    // Every configured tunnel starts as "down" and only names reported as established turn "up",
    // so if "ipsec status" fails every tunnel reads down.
    answer = Json::Value(Json::arrayValue);
    NRV_LOG_DEBUG("[STATS] Getting IpsecTunnelLinkStatus");
    const Json::Value tunnels = getReadDatabase().get(IPSEC_TUNNELS, Json::Value::nullSingleton());
    if (tunnels.isArray() && tunnels.size() > 0) {
        for (const Json::Value& tunnel : tunnels) {
            Json::Value entry(Json::objectValue);
            entry["name"] = memberOrNull(tunnel, "name");
            entry["link"] = "down";
            answer.append(entry);
        }
        std::string output;
        const int status = NRV::System::execute("ipsec", {"status"}, output);
        if (status != 0) {
            NRV_LOG_ERROR("[STATS] Unable to determine the ipsec tunnels link status: [%s], [%d]", "ipsec status",
                          status);
        } else {
            for (const std::string& name : parseEstablishedConnections(output)) {
                for (Json::Value& entry : answer) {
                    // Every entry with a matching name is marked, including duplicates.
                    if (entry["name"].isString() && entry["name"].asString() == name) entry["link"] = "up";
                }
            }
        }
    }
    // Success is reported with the array whether or not "ipsec status" ran or any tunnel is
    // configured.
    response.setSuccess();
    response.setResult(answer);
}

Json::Value StatisticsController::parseXfrmStates(const std::string& text) {
    Json::Value used(Json::arrayValue);
    const std::vector<std::string> lines = linesOf(text);
    // Collects the addresses of one state until its lifetime block closes it.
    Json::Value record(Json::objectValue);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("src") != std::string::npos && line.find("dst") != std::string::npos) {
            const std::vector<std::string> fields = Text::split(line, ' ');
            if (fields.size() == 4) {
                record["srcIpAdd"] = Text::trim(fields[1]);
                record["dstIpAdd"] = Text::trim(fields[3]);
            }
        } else if (line.find(LIFETIME_CURRENT) != std::string::npos) {
            // "  840(bytes), 10(packets)" then "  add <time> use <time or ->".
            if (i + 1 < lines.size()) {
                // For example, "  840(bytes), 10(packets)" splits into "  840(bytes)" and
                // "10(packets)", and the trimmed text before '(' gives "840" and "10".
                const std::vector<std::string> counts = Text::split(lines[i + 1], ", ");
                if (counts.size() == 2) {
                    record["bytes"] = Text::trim(counts[0].substr(0, counts[0].find('(')));
                    record["packets"] = Text::trim(counts[1].substr(0, counts[1].find('(')));
                }
            }
            if (i + 2 < lines.size()) {
                // A use time of "-" means the state carried no traffic. Only used states that have
                // both addresses are kept.
                const std::vector<std::string> use = Text::split(lines[i + 2], "use ");
                if (use.size() == 2 && Text::trim(use[1]) != "-" && record.isMember("srcIpAdd") &&
                    record.isMember("dstIpAdd"))
                    used.append(record);
            }
            // Reset after every lifetime block, so addresses never carry over into the next state.
            record = Json::Value(Json::objectValue);
        }
    }
    return used;
}

Json::Value StatisticsController::sumIpsecTraffic(const Json::Value& records, const std::string& localIp,
                                                  const Json::Value& tunnels) {
    Json::Value answer;
    for (const Json::Value& record : records) {
        const std::string source = textOf(record, "srcIpAdd");
        const std::string destination = textOf(record, "dstIpAdd");
        const bool incoming = source != localIp;
        const std::string key = incoming ? destination + " - " + source : source + " - " + destination;

        NRV_LOG_DEBUG("[IPSEC] Check item: %s", NRV::Text::forLog(key).c_str());
        Json::Value* entry = nullptr;
        for (Json::Value& existing : answer) {
            NRV_LOG_DEBUG("[IPSEC] Checking data: %s", NRV::Text::forLog(existing["tunnelName"].asString()).c_str());
            if (existing["tunnelName"].asString() == key) {
                NRV_LOG_DEBUG("[IPSEC] Already exists: %s", NRV::Text::forLog(key).c_str());
                entry = &existing;
                break;
            }
        }
        if (entry == nullptr) {
            Json::Value added(Json::objectValue);
            added["tunnelName"] = key;
            added["txBytes"] = Json::Int64(0);
            added["txPackets"] = Json::Int64(0);
            added["rxBytes"] = Json::Int64(0);
            added["rxPackets"] = Json::Int64(0);
            NRV_LOG_DEBUG("[IPSEC] Adding new entry in data: %s", NRV::Text::forLog(key).c_str());
            // The pointer refers to the element now held in answer, so the sums below update it in
            // place.
            entry = &answer.append(added);
        }

        const char* bytes = incoming ? "rxBytes" : "txBytes";
        const char* packets = incoming ? "rxPackets" : "txPackets";
        if (incoming)
            NRV_LOG_DEBUG("[IPSEC] Adding rx: %s", NRV::Text::forLog(key).c_str());
        else
            NRV_LOG_DEBUG("[IPSEC] Adding tx: %s", NRV::Text::forLog(key).c_str());
        (*entry)[bytes] = Json::Int64((*entry)[bytes].asInt64() + countOf(textOf(record, "bytes")));
        (*entry)[packets] = Json::Int64((*entry)[packets].asInt64() + countOf(textOf(record, "packets")));

        (*entry)["name"] = key;
        // The name defaults to the key and is replaced by the configured tunnel's name when "local
        // - remoteWanIp" equals the key.
        if (!tunnels.isArray()) continue;
        for (const Json::Value& tunnel : tunnels) {
            if (localIp + " - " + textOf(tunnel, "remoteWanIp") == key) {
                (*entry)["name"] = memberOrNull(tunnel, "name");
                break;
            }
        }
    }
    return answer;
}

void StatisticsController::getIpsecStats(Json::Value& answer, const std::string&, const Json::Value&) {
    answer = Json::Value();
    std::string output;
    // The ppp0 address is needed to tell incoming from outgoing states. On every early return
    // below, the answer stays null.
    if (!runTool("ifconfig", {"ppp0"}, output)) return;
    Json::Value link;
    parseIfconfig(output, link);
    if (!memberOrNull(link, "ip").isString()) {
        NRV_LOG_INFO("[STATS] PPP Link is down");
        return;
    }
    const std::string localIp = link["ip"].asString();

    // The same output buffer is reused for the xfrm listing.
    if (NRV::System::execute("ip", {"-s", "xfrm", "state"}, output) != 0) return;
    if (output.empty()) {
        NRV_LOG_INFO("[STATS] No IpSec statistics");
        return;
    }
    const Json::Value tunnels = getReadDatabase().get(IPSEC_TUNNELS, Json::Value::nullSingleton());
    answer = sumIpsecTraffic(parseXfrmStates(output), localIp, tunnels);
}

// ---- OpenVPN -------------------------------------------------------------------

Json::Value StatisticsController::parseOvpnTraffic(const std::string& text, bool found) {
    Json::Value statistics(Json::objectValue);
    statistics["rx"] = NOT_AVAILABLE;
    statistics["tx"] = NOT_AVAILABLE;
    statistics["available"] = false;
    // Without a status file, rx and tx stay "n/a" and available stays false.
    if (!found) return statistics;
    for (const std::string& line : linesOf(text)) {
        const std::vector<std::string> fields = Text::split(line, ',');
        if (fields.size() < 2) continue;
        // Any line with at least two comma-separated fields marks the statistics available, even
        // when it is not a byte count.
        statistics["available"] = true;
        const char* direction = fields[0] == "TCP/UDP read bytes"    ? "rx"
                                : fields[0] == "TCP/UDP write bytes" ? "tx"
                                                                     : nullptr;
        int64_t count = 0;
        // A count that is no number stays unknown.
        if (direction != nullptr && Text::parse(count, Text::trim(fields[1]))) statistics[direction] = Json::Int64(count);
    }
    return statistics;
}

Json::Value StatisticsController::parseOvpnClients(const std::string& text) {
    Json::Value clients(Json::arrayValue);
    const std::vector<std::string> lines = linesOf(text);
    for (std::size_t i = 0; i < lines.size() && lines[i] != ROUTING_TABLE; ++i) {
        if (i < OVPN_TITLE_LINES) continue;
        const std::vector<std::string> fields = Text::split(lines[i], ',');
        if (fields.size() < 5) continue;
        Json::Value client(Json::objectValue);
        client["name"] = fields[0];
        client["ip"] = addressOf(fields[1]);
        client["rx"] = Json::Int64(countOf(fields[2]));
        client["tx"] = Json::Int64(countOf(fields[3]));
        client["since"] = fields[4];
        clients.append(client);
    }
    return clients;
}

void StatisticsController::getOvpnTrafficStats(Json::Value& entry) {
    std::string content;
    // Reads /var/run/openvpn_<name>.status. The name comes from the entry, which getOvpnStats
    // filled from the configuration.
    const bool found = readTunnelFile("openvpn_", textOf(entry, "name"), content);
    entry["statistics"] = parseOvpnTraffic(content, found);
}

void StatisticsController::getOvpnConnectStatus(Json::Value& entry) {
    getOvpnTrafficStats(entry);
    std::string content;
    bool connected = false;
    if (readTunnelFile("connect_", textOf(entry, "name"), content)) {
        // Connected only if some line is exactly "connected".
        for (const std::string& line : linesOf(content)) connected = connected || line == "connected";
    }
    entry["connected"] = connected;
}

void StatisticsController::getOvpnClientStatus(Json::Value& entry) {
    // The tunnel's device exists while the client is connected.
    const int status = NRV::System::execute("ifconfig", {textOf(entry, "dev")});
    getOvpnTrafficStats(entry);
    entry["connected"] = status == 0;
}

Json::Value StatisticsController::getOvpnServerClients(const std::string& name) {
    std::string content;
    const Json::Value clients =
        readTunnelFile("openvpn_", name, content) ? parseOvpnClients(content) : Json::Value(Json::arrayValue);
    NRV_LOG_INFO("clients %s", NRV::Text::forLog(clients.toStyledString()).c_str());
    return clients;
}

void StatisticsController::getOvpnStats(Json::Value& answer, const std::string&, const Json::Value&) {
    const OvpnTunnelsController parser;
    const Json::Value tunnels = getReadDatabase().get(OVPN_TUNNELS, Json::Value::nullSingleton());
    // Without a configured tunnel array, the answer is left untouched.
    if (!tunnels.isArray()) return;
    for (const Json::Value& tunnel : tunnels) {
        const Json::Value param = parser.getTunnelParam(textOf(tunnel, "config"));
        Json::Value entry(Json::objectValue);
        entry["name"] = memberOrNull(tunnel, "name");
        entry["type"] = memberOrNull(param, "type");
        entry["use_static"] = isTrueMember(param, "use_static");
        entry["proto"] = textOf(param, "proto");
        // The device is the configured prefix plus the tunnel name, for example "tun" and "site1"
        // give "tunsite1", cut to DEVICE_NAME_MAX characters.
        entry["dev"] = (textOf(param, "dev") + textOf(tunnel, "name")).substr(0, DEVICE_NAME_MAX);
        if (isTrueMember(tunnel, "enabled")) {
            const std::string type = textOf(param, "type");
            // use_static takes precedence over type. Disabled tunnels keep only the fields above
            // and get no status.
            if (entry["use_static"].asBool()) getOvpnConnectStatus(entry);
            else if (type == "CLIENT") getOvpnClientStatus(entry);
            else if (type == "SERVER") entry["clients"] = getOvpnServerClients(textOf(entry, "name"));
        }
        // Every configured tunnel is appended, enabled or not.
        answer.append(entry);
    }
}

}  // namespace GWX
}  // namespace NRV
