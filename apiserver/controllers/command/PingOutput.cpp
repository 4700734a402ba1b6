/*
 * Turns the ping program's text into JSON and maps a request's interface words to the names the
 * ping commands use. parsePingOutput reads the output one line at a time through Text::getLine and
 * a single offset: first the header for the address, then reply lines up to the "---" line, then
 * the summary line and the round-trip line, each filling the same result object. fromPingHeader is
 * applied before it so that earlier diagnostics are not taken for the header. Interface words go
 * through pingInterfaceName and then bridgeInterfaceName, which asks StatisticsController for the
 * bridge; filterInterfaceName checks words against a fixed set of its own.
 */
#include "controllers/command/PingOutput.h"

#include <cctype>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"

namespace NRV {
namespace GWX {

namespace {

// What getInterfaceBridge answers for an interface that belongs to no bridge.
const char* const NO_BRIDGE = "--";
// Output that does not contain this text is treated as a failed ping and handed back whole as the
// error.
const char* const STATISTICS_MARK = "ping statistics";
const char* const HEADER_START = "PING ";
const char* const ROUND_TRIP_MARK = " = ";

// Leading blanks, then at least one digit: the number in `value`.
bool leadingInteger(const std::string& line, long long& value) {
    std::size_t position = line.find_first_not_of(" \t");
    // The first non-blank character must be a digit, so a sign is refused; strtoll stops at the
    // first non-digit, so "64 bytes" gives 64.
    if (position == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[position]))) return false;
    value = std::strtoll(line.c_str() + position, nullptr, 10);
    return true;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream stream(line);
    for (std::string word; stream >> word;) result.push_back(word);
    return result;
}

// "64 bytes from 192.0.2.1: icmp_seq=1 ttl=117 time=10.1 ms" as an object.
Json::Value pingReply(const std::string& line, long long bytes, const std::string& address) {
    Json::Value reply(Json::objectValue);
    reply["bytes"] = static_cast<Json::Int64>(bytes);
    reply["source"] = address;
    for (const std::string& word : words(line)) {
        // Only words with exactly one '=' become members, and their values stay strings:
        // "icmp_seq=1" gives icmp_seq "1", "time=10.1" gives time "10.1", and "ms" is dropped.
        const std::vector<std::string> parts = Text::split(word, '=');
        if (parts.size() == 2) reply[parts[0]] = parts[1];
    }
    return reply;
}

// "2 packets transmitted, 2 received, 0% packet loss, time 1001ms"; the
// busybox form says "2 packets received". Reading stops at the first item
// that is missing; what was read before stays.
void readSummary(const std::string& line, Json::Value& result) {
    std::istringstream stream(line);
    long long transmitted = 0, received = 0;
    std::string word, unit;
    // Tracing "2 packets transmitted, 2 received, 0% packet loss, time 1001ms": this reads 2,
    // "packets" and "transmitted,"; the next read takes 2 and "received,", the loop finds "0%" and
    // so a loss of 0.
    if (!(stream >> transmitted >> word >> unit)) return;
    result["transmitted"] = static_cast<Json::Int64>(transmitted);
    if (!(stream >> received >> word)) return;
    result["received"] = static_cast<Json::Int64>(received);
    // In the busybox form the second word is "packets", so one more word ("received,") is skipped
    // to keep the loop in step.
    if (word == "packets") stream >> word;
    // The loss is the word with the per cent sign: an error count ("+4
    // errors,") may stand before it.
    while (stream >> word) {
        const std::size_t percent = word.find('%');
        if (percent == std::string::npos) continue;
        long long loss = 0;
        if (leadingInteger(word.substr(0, percent), loss))
            result["lossPercentage"] = static_cast<Json::Int64>(loss);
        // The loop ends at the first word with '%' in it, whether or not it held a number.
        break;
    }
    // Everything from the first "time" on is read as "time 1001ms": the word, then 1001, with
    // extraction stopping at "ms".
    const std::size_t time = line.find("time");
    if (time == std::string::npos) return;
    std::istringstream timeStream(line.substr(time));
    long long totalTime = 0;
    if (timeStream >> word >> totalTime) result["totalTime"] = static_cast<Json::Int64>(totalTime);
}

// "rtt min/avg/max/mdev = 9.894/10.010/10.126/0.116 ms"; the three-part
// busybox form adds nothing.
void readRoundTrip(const std::string& line, Json::Value& result) {
    const std::size_t mark = line.find(ROUND_TRIP_MARK);
    if (mark == std::string::npos) return;
    const std::string values = line.substr(mark + std::string(ROUND_TRIP_MARK).size());
    if (values.empty()) return;
    NRV_LOG_TRACE("Round Trip Summary: [%s]", NRV::Text::forLog(values).c_str());
    // Splitting "9.894/10.010/10.126/0.116 ms" gives four parts; the fourth (mdev with its unit)
    // is not used.
    const std::vector<std::string> parts = Text::split(values, '/');
    if (parts.size() != 4) return;
    Json::Value roundTrip(Json::objectValue);
    // All three start at 0.0, so a part that does not parse still leaves its member present, with
    // the value 0.
    roundTrip["min"] = 0.0;
    roundTrip["max"] = 0.0;
    roundTrip["avg"] = 0.0;
    double value = 0;
    if (Text::parse(value, parts[0])) roundTrip["min"] = value;
    if (Text::parse(value, parts[1])) roundTrip["avg"] = value;
    char* end = nullptr;
    value = std::strtod(parts[2].c_str(), &end);
    // strtod accepts any leading number; max is set only when at least one character was used.
    if (end != parts[2].c_str()) roundTrip["max"] = value;
    result["roundTrip"] = roundTrip;
}

}  // namespace

std::string pingInterfaceName(const std::string& word) {
    // Built once, on the first call. "WIFI" and "WIFI-WAN" both give "wlan0".
    static const std::map<std::string, std::string> names = {
        {"ANY", ""},         {"CELLULAR", "ppp0"}, {"LAN", "br0"},      {"ETH0", "eth0"},   {"ETH1", "eth1"},
        {"ETH2", "eth2"},    {"SWI1", "swi1"},     {"SWI2", "swi2"},    {"SWI3", "swi3"},   {"SWI4", "swi4"},
        {"SWI5", "swi5"},    {"SWI6", "swi6"},     {"SWI7", "swi7"},    {"SWI8", "swi8"},   {"WIFI", "wlan0"},
        {"WIFI-WAN", "wlan0"}, {"WIFI-AP", "wlan1"},
    };
    const auto found = names.find(word);
    // A word that is not in the table, "" included, comes back as it was.
    return found != names.end() ? found->second : word;
}

std::string bridgeInterfaceName(const std::string& name) {
    if (name.empty()) return name;
    const std::string bridge = StatisticsController::getInterfaceBridge(name);
    return bridge != NO_BRIDGE ? bridge : name;
}

std::string filterInterfaceName(const std::string& word) {
    static const std::set<std::string> accepted = {
        "CELLULAR", "ETH0", "ETH1", "ETH2", "SWI1", "SWI2", "SWI3", "SWI4",
        "SWI5",     "SWI6", "SWI7", "SWI8", "WIFI", "WIFI-WAN", "WIFI-AP",
    };
    // Upper-casing first makes the check ignore case; the upper-case form is what gets returned.
    const std::string upper = Text::toUpperCase(word);
    return accepted.count(upper) != 0 ? upper : std::string();
}

std::string fromPingHeader(const std::string& output) {
    if (Text::startsWith(output, HEADER_START)) return output;
    // The header is looked for only at the start of a line; the +1 below drops the newline in
    // front of it, so "warning\nPING host ..." gives "PING host ...".
    const std::size_t header = output.find(std::string("\n") + HEADER_START);
    return header == std::string::npos ? output : output.substr(header + 1);
}

Json::Value parsePingOutput(const std::string& output) {
    Json::Value result(Json::objectValue);
    if (output.find(STATISTICS_MARK) == std::string::npos) {
        result["error"] = output;
        return result;
    }
    // Present even when no reply line is found.
    result["pings"] = Json::Value(Json::arrayValue);
    std::size_t offset = 0;
    std::string line;
    std::string address;
    if (Text::getLine(output, offset, line) && !line.empty()) {
        const std::size_t open = line.find('(');
        const std::size_t close = line.find(')');
        if (open != std::string::npos && close != std::string::npos) {
            address = close > open ? line.substr(open + 1, close - open - 1) : line.substr(open + 1);
            result["address"] = address;
            NRV_LOG_TRACE("Address Parsed [%s]", address.c_str());
        }
    }
    bool summaryFollows = false;
    while (Text::getLine(output, offset, line)) {
        if (Text::startsWith(line, "---")) {
            summaryFollows = true;
            break;
        }
        NRV_LOG_TRACE("Ping Stat Line: [%s]", NRV::Text::forLog(line).c_str());
        long long bytes = 0;
        // A reply line starts with a number and contains a colon; lines such as "From ...
        // Destination Host Unreachable" start with a word and are skipped.
        if (leadingInteger(line, bytes) && line.find(':') != std::string::npos)
            result["pings"].append(pingReply(line, bytes, address));
    }
    // The summary must be the line right after "---"; with no "---", no such line, or an empty
    // one, the pings and address gathered so far are returned.
    if (!summaryFollows || !Text::getLine(output, offset, line) || line.empty()) return result;
    NRV_LOG_TRACE("Summary Line: [%s]", NRV::Text::forLog(line).c_str());
    readSummary(line, result);
    // The round-trip line is optional; only the line right after the summary is looked at.
    if (Text::getLine(output, offset, line)) readRoundTrip(line, result);
    return result;
}

std::string formatFixed(double value, int decimals) {
    std::ostringstream stream;
    // For example 10.0104 with 2 decimals gives "10.01".
    stream << std::fixed << std::setprecision(decimals) << value;
    return stream.str();
}

}  // namespace GWX
}  // namespace NRV
