/*
 * Holds the WanInfo model over the "waninfo" collection, plus the free helpers that read live link
 * facts. syncVirtualInterfaces edits the in-memory "wans" list so that entries flagged
 * switchVirtualIface match a given set of switch interface names, then runs doValidate without
 * saving. The helpers read the current WAN name file, the kernel route table, the stored "ni"
 * collection and ifconfig output. The controller combines them into its answers.
 */
#include "controllers/network/WanInfo.h"

#include <cstdio>
#include <map>

#include <nrv/Paths.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "waninfo";
const char* const COLLECTION = "waninfo";
const char* const KEY_WANS = "wans";
const char* const KEY_INTERFACE = "interface";
const char* const KEY_NAME = "name";
const char* const KEY_TYPE = "type";
const char* const KEY_CURRENT = "current";
const char* const KEY_AVAILABLE = "available";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_IP = "ip";
const char* const KEY_SUBNET = "subnet";
const char* const KEY_GATEWAY = "gateway";
const char* const KEY_SWITCH_IFACE = "switchVirtualIface";
const char* const CURRENT_WAN_FILE = "/var/run/wan-manager/current_wan";
const char* const ROUTE_TABLE = "/proc/net/route";
// The switching service writes an interface name: at most 31 characters.
const size_t CURRENT_WAN_BUFFER = 32;
const size_t ROUTE_LINE_BUFFER = 1024;

// A missing or non-string member yields an empty string, so a later name comparison never has to
// check the type.
std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Only a JSON bool true marks an entry as mirroring a switch interface; a missing flag or a string
// "true" leaves the entry out of syncing.
bool isFlagged(const Json::Value& entry) {
    const Json::Value* flag = NRV::API::findMember(entry, KEY_SWITCH_IFACE);
    return flag != nullptr && flag->isBool() && flag->asBool();
}

// The value after `label` up to the first blank or line end.
std::string valueAfter(const std::string& output, const std::string& label) {
    const size_t start = output.find(label);
    if (start == std::string::npos) return std::string();
    const size_t from = start + label.size();
    const size_t end = output.find_first_of(" \n\r", from);
    return output.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace

WanInfo::WanInfo() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

WanInfo::WanInfo(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

WanInfo::~WanInfo() = default;

Json::Value WanInfo::defaultWan() {
    Json::Value entry(Json::objectValue);
    entry[KEY_INTERFACE] = "";
    entry[KEY_NAME] = "";
    entry[KEY_TYPE] = "ETHERNET";
    entry[KEY_CURRENT] = false;
    entry[KEY_AVAILABLE] = false;
    entry[KEY_ENABLED] = false;
    entry[KEY_IP] = "";
    entry[KEY_SUBNET] = "";
    entry[KEY_GATEWAY] = "";
    // The flag is set so that a later sync recognises this entry as one it manages and may remove
    // it.
    entry[KEY_SWITCH_IFACE] = true;
    return entry;
}

// toAdd starts as every switch name, and each flagged entry found in it is struck off as already
// present. Flagged entries not in the set go to toRemove. Example: switch {sw1, sw2} and flagged
// entries sw1 and sw3 give toAdd {sw2} and toRemove {sw3}.
bool WanInfo::syncVirtualInterfaces(const std::set<std::string>& switchInterfaces) {
    std::set<std::string> toAdd = switchInterfaces;
    std::set<std::string> toRemove;
    Json::Value& wans = (*this)[KEY_WANS];
    // A missing or non-array "wans" becomes an empty array, so the appends below always have an
    // array to work on.
    if (!wans.isArray()) wans = Json::Value(Json::arrayValue);
    for (const Json::Value& entry : wans) {
        if (!isFlagged(entry)) continue;
        const std::string interfaceName = textOf(entry, KEY_INTERFACE);
        if (toAdd.erase(interfaceName) == 0) toRemove.insert(interfaceName);
    }
    for (const std::string& interfaceName : toRemove) {
        // Only the first entry whose interface matches is erased, flagged or not. The break stops
        // the scan before erased indexes can shift under it.
        for (Json::ArrayIndex i = 0; i < wans.size(); ++i) {
            if (textOf(wans[i], KEY_INTERFACE) != interfaceName) continue;
            NRV::API::eraseArrayElement(wans, i);
            break;
        }
    }
    // New entries take the interface as their name too. They are appended at the end in the set's
    // sorted order.
    for (const std::string& interfaceName : toAdd) {
        Json::Value entry = defaultWan();
        entry[KEY_INTERFACE] = interfaceName;
        entry[KEY_NAME] = interfaceName;
        wans.append(entry);
    }
    return doValidate();
}

bool WanInfo::doValidate() {
    // Error state is reset so a previous failure does not linger. Each entry then sets the prefix
    // "[wans][i]: " so validator messages name the entry, and the prefix is cleared again on
    // success.
    errorText.clear();
    errorCode = 0;
    if (!validateArray(KEY_WANS)) return false;
    const Json::Value& wans = (*this)[KEY_WANS];
    std::map<std::string, uint32_t> interfaces;
    for (uint32_t i = 0; i < wans.size(); ++i) {
        const Json::Value& entry = wans[i];
        errorText = NRV::Text::printf("[wans][%u]: ", i);
        if (!validateStringIn(entry, KEY_INTERFACE, MAX_STRING_LENGTH) ||
            !validateStringIn(entry, KEY_NAME, MAX_STRING_LENGTH) ||
            !validateStringIn(entry, KEY_TYPE, MAX_STRING_LENGTH) || !validateBoolIn(entry, KEY_AVAILABLE) ||
            !validateBoolIn(entry, KEY_ENABLED) || !validateIpAddressIn(entry, KEY_IP)) {
            return false;
        }
        const Json::Value* subnet = NRV::API::findMember(entry, KEY_SUBNET);
        // The subnet is optional. A missing member, null or an empty string skips the mask check;
        // anything else must pass validateMaskIn, whose prefix length is not used here.
        const bool subnetGiven = subnet != nullptr && !subnet->isNull() && !(subnet->isString() && subnet->asString().empty());
        uint32_t prefixLength = 0;
        if (subnetGiven && !validateMaskIn(entry, KEY_SUBNET, prefixLength)) return false;
        if (!validateIpAddressIn(entry, KEY_GATEWAY)) return false;
        const std::string interfaceName = entry[KEY_INTERFACE].asString();
        const auto known = interfaces.find(interfaceName);
        // Interface names must be unique, and the error names the first holder. If entries 0 and 2
        // are both "eth1", the message says it already exists at index 0.
        if (known != interfaces.end()) {
            return fail(NRV::Text::printf("a WAN with interface %s already exists at index %u", interfaceName.c_str(),
                                          known->second));
        }
        interfaces.emplace(interfaceName, i);
    }
    errorText.clear();
    return true;
}

std::string readCurrentWan() {
    // The "e" in the mode is the glibc close-on-exec flag. A missing file yields an empty name.
    FILE* file = std::fopen(NRV::Paths::map(CURRENT_WAN_FILE).c_str(), "re");
    if (file == nullptr) return std::string();
    // The buffer is zeroed and fgets reads at most 31 characters of the first line only. The
    // trailing newline is then cut, so "eth1\n" becomes "eth1".
    char buffer[CURRENT_WAN_BUFFER] = {};
    const bool read = std::fgets(buffer, sizeof(buffer), file) != nullptr;
    std::fclose(file);
    if (!read) return std::string();
    std::string name(buffer);
    const size_t lineEnd = name.find('\n');
    if (lineEnd != std::string::npos) name.erase(lineEnd);
    return name;
}

std::string getDefaultGateway(const std::string& interfaceName) {
    FILE* file = std::fopen(NRV::Paths::map(ROUTE_TABLE).c_str(), "re");
    if (file == nullptr) return std::string();
    char line[ROUTE_LINE_BUFFER];
    std::string gateway;
    // The first line names the columns.
    bool more = std::fgets(line, sizeof(line), file) != nullptr;
    // more is tested before fgets, so once a match sets it false no further line is read.
    while (more && std::fgets(line, sizeof(line), file) != nullptr) {
        // %16s writes at most 16 characters plus the terminator into this 17-byte array.
        char name[17] = {};
        unsigned destination = 0;
        unsigned address = 0;
        // Reads the Iface, Destination and Gateway columns, the last two as hex. Malformed lines
        // are skipped.
        if (std::sscanf(line, "%16s %X %X", name, &destination, &address) != 3) continue;
        // Only the default route (destination 0) of the requested interface counts.
        if (interfaceName != name || destination != 0) continue;
        // The kernel prints the address in the board's little-endian order.
        gateway = NRV::Text::printf("%u.%u.%u.%u", address & 0xFFu, (address >> 8) & 0xFFu, (address >> 16) & 0xFFu,
                                    (address >> 24) & 0xFFu);
        more = false;
    }
    std::fclose(file);
    return gateway;
}

// Returns the name of the first "nis" entry of type "WAN" whose ipv6.enabled is bool true. A
// missing or non-array "nis" gives an empty result.
std::string getCurrentWan6(const Json::Value& networkInterfaces) {
    const Json::Value* nis = NRV::API::findMember(networkInterfaces, "nis");
    if (nis == nullptr || !nis->isArray()) return std::string();
    for (const Json::Value& entry : *nis) {
        if (textOf(entry, KEY_TYPE) != "WAN") continue;
        const Json::Value* ipv6 = NRV::API::findMember(entry, "ipv6");
        const Json::Value* enabled = ipv6 != nullptr ? NRV::API::findMember(*ipv6, KEY_ENABLED) : nullptr;
        if (enabled != nullptr && enabled->isBool() && enabled->asBool()) return textOf(entry, KEY_NAME);
    }
    return std::string();
}

// Each output is empty when its label is absent. Both are overwritten on every call.
void parseIfconfigAddress(const std::string& output, std::string& ip, std::string& mask) {
    ip = valueAfter(output, "inet addr:");
    mask = valueAfter(output, "Mask:");
}

}  // namespace GWX
}  // namespace NRV
