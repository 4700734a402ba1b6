// Statistics of one network interface: what the classic net-tools
// `ifconfig` prints for it, and the kernel's flag word and carrier state.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/NetworkInterfaces.h"

namespace NRV {
namespace GWX {

namespace {

// The first blank-separated field of a text.
std::string firstField(const std::string& text) { return text.substr(0, text.find(' ')); }

// Sets `object[key]` to the first field of `fields[index]` when that field
// exists.
void takeFirstField(Json::Value& object, const char* key, const std::vector<std::string>& fields, size_t index) {
    if (index < fields.size()) object[key] = firstField(fields[index]);
}

// Like takeFirstField, but keeps the whole field. This suits a value that ends its line, such as
// the netmask after 'Mask:' or the last counter of a counter line.
void takeWholeField(Json::Value& object, const char* key, const std::vector<std::string>& fields, size_t index) {
    if (index < fields.size()) object[key] = fields[index];
}

// Reads one sysfs file of the interface; logs and answers false on failure.
bool readInterfaceFile(const std::string& interfaceName, const char* file, std::string& content) {
    // The board path is mapped through Paths::map before reading. The error log names the board
    // path, not the mapped one.
    const std::string path = "/sys/class/net/" + interfaceName + "/" + file;
    if (System::readFile(Paths::map(path), content)) {
        // Trimmed so the line feed that ends a sysfs value does not reach the number parsers in
        // getInterfaceFlags.
        content = Text::trim(content);
        return true;
    }
    // errno is saved before logging, since the logging calls may change it.
    const int code = errno;
    NRV_LOG_ERROR("[STATS] Error Code [%d] while reading file: %s", code, path.c_str());
    NRV_LOG_ERROR("[STATS] Error String [%s]", std::strerror(code));
    return false;
}

}  // namespace

void StatisticsController::getInterfaceStats(Json::Value& answer, const std::string& subPath, const Json::Value&) {
    // An empty sub-path names no interface and is a client error. A name that matches none of the
    // cases below adds nothing and leaves the answer null without an error.
    if (subPath.empty()) {
        response.setError("unknown action", 400);
        return;
    }
    // A further path element names an item, which only the wireless
    // gatherers use.
    const std::vector<std::string> elements = Text::split(subPath, '/');
    const std::string& name = elements.front();
    const std::string item = elements.size() > 1 ? elements[1] : std::string();
    if (name == "wlan0") {
        getWifiStats(answer, item);
        return;
    }
    if (name == "wlan1") {
        getWifiApStats(answer, item);
        return;
    }
    if (name == "ppp0") {
        getPppStats(answer);
        return;
    }
    // Every name other than the wireless and ppp0 ones must be in the wired list. Otherwise
    // nothing is gathered.
    const std::vector<std::string>& wired = wiredInterfaces();
    if (std::find(wired.begin(), wired.end(), name) != wired.end()) getWiredInterfaceStats(name, answer);
}

void StatisticsController::getWiredInterfaceStats(const std::string& interfaceName, Json::Value& answer) {
    std::string output;
    // A bridge member has no address of its own: it shows its bridge's.
    const std::string bridge = getInterfaceBridge(interfaceName);
    // Order matters here. The bridge is parsed first, so every key the member's own output also
    // yields overwrites the bridge's value, while keys the member lacks, such as its IP address,
    // keep the bridge's. runIfconfig clears the shared buffer, so the second parse never sees the
    // bridge's text.
    if (bridge != "--" && runIfconfig(bridge, output)) parseIfconfig(output, answer);
    if (runIfconfig(interfaceName, output)) parseIfconfig(output, answer);
    getInterfaceFlags(interfaceName, answer);
}

std::string StatisticsController::getInterfaceBridge(const std::string& interfaceName) {
    // Looks the interface up by name in the stored 'nis' array, and the first entry with a
    // matching name decides. '--' stands for no bridge: when the array or the entry is missing, or
    // the bridge is not a non-empty string.
    NI settings;
    const Json::Value& interfaces = settings.get("nis", Json::Value());
    if (!interfaces.isArray()) return "--";
    for (const Json::Value& element : interfaces) {
        if (!element.isObject()) continue;
        const Json::Value& name = element["name"];
        if (name.isString() && name.asString() == interfaceName) {
            const Json::Value& bridge = element["bridge"];
            return bridge.isString() && !bridge.asString().empty() ? bridge.asString() : "--";
        }
    }
    return "--";
}

bool StatisticsController::runIfconfig(const std::string& interfaceName, std::string& output) {
    output.clear();
    // Success means exit status 0 only.
    return System::execute("ifconfig", {interfaceName}, output) == 0;
}

void StatisticsController::parseIfconfig(const std::string& text, Json::Value& answer) {
    std::vector<std::string> lines = Text::split(text, '\n');
    // The line feed that ends the last line starts no line of its own.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // A header line alone carries none of the values read below.
    if (lines.size() <= 1) return;

    Json::Value found(Json::objectValue);
    // Example: 'inet addr:A  Bcast:B  Mask:M' splits into 'inet addr', 'A  Bcast', 'B  Mask' and
    // 'M', giving ip A and mask M. The mask is only taken when the third piece names Mask, that
    // is, when a broadcast value sits between the address and the mask.
    const std::vector<std::string> address = Text::split(lines[1], ':');
    if (!address.empty() && address[0].find("inet addr") != std::string::npos) takeFirstField(found, "ip", address, 1);
    if (address.size() > 2 && address[2].find("Mask") != std::string::npos) takeWholeField(found, "mask", address, 3);

    size_t mtuLine = 1;
    while (mtuLine < lines.size() && Text::split(lines[mtuLine], ':').front().find("MTU") == std::string::npos)
        ++mtuLine;
    if (mtuLine < lines.size()) {
        takeFirstField(found, "mtu", Text::split(lines[mtuLine], ':'), 1);

        Json::Value rx(Json::objectValue);
        Json::Value tx(Json::objectValue);
        if (mtuLine + 1 < lines.size()) {
            // Each value starts the piece after its label. 'RX packets:7 errors:0 dropped:1
            // overruns:0 frame:0' splits into 'RX packets', '7 errors', '0 dropped', '1 overruns',
            // '0 frame' and '0'. So piece 1's first word is the packet count and piece 3's is the
            // dropped count.
            const std::vector<std::string> fields = Text::split(lines[mtuLine + 1], ':');
            takeFirstField(rx, "packets", fields, 1);
            takeFirstField(rx, "errors", fields, 2);
            takeFirstField(rx, "dropped", fields, 3);
            takeFirstField(rx, "overruns", fields, 4);
            takeWholeField(rx, "frame", fields, 5);
        }
        if (mtuLine + 2 < lines.size()) {
            const std::vector<std::string> fields = Text::split(lines[mtuLine + 2], ':');
            takeFirstField(tx, "packets", fields, 1);
            takeFirstField(tx, "errors", fields, 2);
            takeFirstField(tx, "dropped", fields, 3);
            takeFirstField(tx, "overruns", fields, 4);
            takeWholeField(tx, "carrier", fields, 5);
        }
        if (mtuLine + 3 < lines.size()) {
            const std::vector<std::string> fields = Text::split(lines[mtuLine + 3], ':');
            takeFirstField(tx, "collisions", fields, 1);
            // The queue length is the last value on the line, so the whole trimmed piece is kept.
            if (fields.size() > 2) tx["queueLength"] = Text::trim(fields[2]);
        }
        if (mtuLine + 4 < lines.size()) {
            // Split on 'bytes:' itself, because this line mixes both directions. 'RX bytes:1200
            // (1.1 KiB)  TX bytes:800 (800.0 B)' gives '1200' for rx and '800' for tx.
            const std::vector<std::string> fields = Text::split(lines[mtuLine + 4], "bytes:");
            takeFirstField(rx, "bytes", fields, 1);
            takeFirstField(tx, "bytes", fields, 2);
        }
        // Empty direction objects are left out, so a missing counter block adds no rx or tx
        // member.
        if (!rx.empty()) found["rx"] = rx;
        if (!tx.empty()) found["tx"] = tx;
    }

    // Nothing is written when no value was found. Otherwise the found members replace same-named
    // members of answer and keep the rest, which lets getWiredInterfaceStats layer two outputs.
    if (found.empty()) return;
    if (!answer.isObject()) answer = Json::Value(Json::objectValue);
    for (const std::string& key : found.getMemberNames()) answer[key] = found[key];
}

void StatisticsController::getInterfaceFlags(const std::string& interfaceName, Json::Value& answer) {
    std::string flagsText;
    std::string carrierText;
    // Both files must be read and parsed before anything is written. If either fails, the answer
    // gets no flags member at all, not even up.
    if (!readInterfaceFile(interfaceName, "flags", flagsText)) return;
    if (!readInterfaceFile(interfaceName, "carrier", carrierText)) return;
    uint32_t flagWord = 0;
    uint32_t carrier = 0;
    if (!Text::parseHex(flagWord, flagsText) || !Text::parse(carrier, carrierText)) {
        NRV_LOG_ERROR("[STATS] Unreadable flags [%s] or carrier [%s] of %s", flagsText.c_str(), carrierText.c_str(),
                      interfaceName.c_str());
        return;
    }
    Json::Value flags(Json::objectValue);
    // Example: a flags file of 0x1003 gives up, broadcast and multicast true, and every other flag
    // from the word false. lower_up comes from the carrier file, not from the flag word.
    flags["up"] = (flagWord & 0x1) != 0;
    flags["lower_up"] = carrier != 0;
    flags["loopback"] = (flagWord & 0x8) != 0;
    flags["broadcast"] = (flagWord & 0x2) != 0;
    flags["point_to_point"] = (flagWord & 0x10) != 0;
    flags["multicast"] = (flagWord & 0x1000) != 0;
    flags["dynamic"] = (flagWord & 0x8000) != 0;
    flags["no_arp"] = (flagWord & 0x80) != 0;
    flags["all_multi"] = (flagWord & 0x200) != 0;
    flags["promisc"] = (flagWord & 0x100) != 0;
    if (!answer.isObject()) answer = Json::Value(Json::objectValue);
    answer["flags"] = flags;
}

void StatisticsController::convertJoinedTime(Json::Value& node) {
    // Leaves the node unchanged unless 'joined' is a string in exactly this UTC form with a
    // trailing Z. Any character after the Z leaves strptime's end off the terminator and stops the
    // conversion.
    if (!node.isObject() || !node.isMember("joined") || !node["joined"].isString()) return;
    const std::string joined = node["joined"].asString();
    std::tm utc{};
    const char* end = strptime(joined.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    if (end == nullptr || *end != '\0') return;
    // timegm reads the broken-down time as UTC. localtime_r then renders the same instant in the
    // device's local zone, written without the T and Z.
    const time_t seconds = timegm(&utc);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return;
    char text[101];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime answers 0 when the text does not fit, and then the original string is kept.
    if (length > 0) node["joined"] = std::string(text, length);
}

}  // namespace GWX
}  // namespace NRV
