/*
 * Turns the text of the resolver file, the PPP address file and /proc/uptime into the values that
 * the cellular link status reports. None of these functions reads a file.
 */
#include "controllers/monitoring/CellularLinkFiles.h"

#include <cmath>
#include <sstream>

#include "nrv/Text.h"

namespace NRV {
namespace GWX {
namespace CellularLinkFiles {

namespace {

// Splits on whitespace by stream extraction, so runs of blanks or tabs give no empty words, and an
// empty line gives no words.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word) words.push_back(word);
    return words;
}

// `marker` is searched for anywhere in a line; `member` is the answer member it sets.
struct AddressMarker {
    const char* marker;
    const char* member;
};
// None of the markers is a part of another, so the order does not matter.
const AddressMarker ADDRESS_MARKERS[] = {
    {"local-ip", "localIp"},
    {"remote-ip", "remoteIp"},
    {"local-6ip", "localIp6"},
    {"remote-6ip", "remoteIp6"},
};

}  // namespace

std::vector<std::string> readNameservers(const std::string& text) {
    std::vector<std::string> servers;
    for (const std::string& line : Text::split(text, '\n')) {
        const std::vector<std::string> words = fields(line);
        if (words.size() >= 2 && words[0] == "nameserver") servers.push_back(words[1]);
    }
    return servers;
}

void applyAddressLines(const std::string& text, Json::Value& answer) {
    for (const std::string& line : Text::split(text, '\n')) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string value = Text::trim(line.substr(equals + 1, line.find('=', equals + 1) - equals - 1));
        for (const AddressMarker& address : ADDRESS_MARKERS)
            if (line.find(address.marker) != std::string::npos) answer[address.member] = value;
    }
}

uint64_t linkUptime(bool linkUp, int64_t upSince, uint64_t systemUptime) {
    // Upper bound: with upSince 100 and systemUptime 4000 the result is 3900; with upSince 5000 it
    // is 0.
    if (!linkUp || upSince <= 0 || static_cast<uint64_t>(upSince) > systemUptime) return 0;
    return systemUptime - static_cast<uint64_t>(upSince);
}

bool parseSystemUptime(const std::string& text, uint64_t& seconds) {
    const std::vector<std::string> words = fields(text);
    double value = 0;
    // 2^64 is the first double that does not fit in uint64_t, so this bound keeps the cast below
    // in range.
    if (words.empty() || !Text::parse(value, words[0]) || !std::isfinite(value) || value < 0 ||
        value >= 18446744073709551616.0)
        return false;
    // The fraction is truncated: "12345.67 8901.2" gives 12345.
    seconds = static_cast<uint64_t>(value);
    return true;
}

}  // namespace CellularLinkFiles
}  // namespace GWX
}  // namespace NRV
