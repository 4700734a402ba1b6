/*
 * Holds the WanManager model over the "wanmngr" collection: a mode and a "wans" list whose entries
 * carry an interface, a priority, a weight and monitor settings. appendWan and removeWan run
 * renumberPriorities after each change, so the priorities of a list they maintain stay as 1..n.
 * syncVirtualInterfaces uses both to mirror switch interfaces and then validates without saving.
 * doValidate checks the mode, then each entry through validateEntry, validateMonitor and
 * validateActiveCheck in that order, and rejects duplicate interfaces or priorities.
 */
#include "controllers/network/WanManager.h"

#include <map>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "wanmngr";
const char* const COLLECTION = "wanmngr";
const char* const KEY_MODE = "mode";
const char* const KEY_WANS = "wans";
const char* const KEY_INTERFACE = "interface";
const char* const KEY_PRIORITY = "priority";
const char* const KEY_WEIGHT = "weight";
const char* const KEY_SWITCH_IFACE = "switchVirtualIface";
const char* const KEY_MONITOR = "monitor";
const char* const KEY_CHECK_INTERVAL = "checkInterval";
const char* const KEY_ACTIVE = "active";
const char* const KEY_TYPE = "type";
const char* const KEY_HOSTNAME = "hostname";
const char* const KEY_ICMP_COUNT = "icmpCount";
const char* const KEY_TCP_PORT = "tcpPort";
// Both bounds are inclusive: 5 and 9999 pass, 4 fails.
const uint32_t MIN_CHECK_INTERVAL = 5;
const uint32_t MAX_CHECK_INTERVAL = 9999;
// Answers both probe kinds of a new link.
const char* const DEFAULT_PROBE_HOST = "1.1.1.1";
// Placed behind every other entry until appendWan numbers it.
const int DEFAULT_PRIORITY = 256;

// A non-string value never matches.
bool isOneOf(const Json::Value& value, const char* first, const char* second) {
    return value.isString() && (value.asString() == first || value.asString() == second);
}

std::string noValidValue(const char* key) { return std::string("no valid value [") + key + "] property"; }

}  // namespace

WanManager::WanManager() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

WanManager::WanManager(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

WanManager::~WanManager() = default;

Json::Value WanManager::defaultWan() {
    Json::Value active(Json::objectValue);
    active[KEY_TYPE] = "ICMP";
    active[KEY_HOSTNAME] = DEFAULT_PROBE_HOST;
    active[KEY_ICMP_COUNT] = 5;
    active[KEY_TCP_PORT] = 80;
    Json::Value monitor(Json::objectValue);
    monitor[KEY_MODE] = "ACTIVE";
    monitor[KEY_CHECK_INTERVAL] = 60;
    monitor[KEY_ACTIVE] = active;
    Json::Value entry(Json::objectValue);
    entry[KEY_INTERFACE] = "";
    entry[KEY_PRIORITY] = DEFAULT_PRIORITY;
    entry[KEY_WEIGHT] = 1;
    entry[KEY_SWITCH_IFACE] = true;
    entry[KEY_MONITOR] = monitor;
    return entry;
}

// Example: with priorities 1, 2 and 3, the new entry lands at index 3 with priority 4 + 1 = 5, and
// renumbering turns that into 1, 2, 3, 4. The returned reference is to the appended entry, so
// callers can set its interface right away.
Json::Value& WanManager::appendWan(const Json::Value& entry) {
    Json::Value& wans = (*this)[KEY_WANS];
    if (!wans.isArray()) wans = Json::Value(Json::arrayValue);
    const Json::ArrayIndex index = wans.size();
    wans.append(entry);
    // Behind every numbered entry until the renumbering closes the gap.
    wans[index][KEY_PRIORITY] = static_cast<Json::UInt>(wans.size() + 1);
    renumberPriorities();
    return wans[index];
}

// A missing array, an out-of-range index or a failed removal fails with the index in the message.
// Otherwise renumbering closes the gap: removing index 1 from 1, 2, 3, 4 leaves 1, 3, 4, which
// becomes 1, 2, 3.
bool WanManager::removeWan(uint32_t index) {
    Json::Value* wans = NRV::API::findMember(*this, KEY_WANS);
    Json::Value removed;
    if (wans == nullptr || !wans->isArray() || index >= wans->size() || !wans->removeIndex(index, &removed)) {
        return fail(NRV::Text::printf("wrong WAN index: %u", index));
    }
    renumberPriorities();
    return true;
}

// The ordered map ranks entries by priority and renumbers them from 1 without moving them in the
// array. Example: priorities [3, 1, 3] map to {1: index 1, 3: index 0}, so index 1 gets 1, index 0
// gets 2, and index 2 keeps 3.
void WanManager::renumberPriorities() {
    Json::Value* wans = NRV::API::findMember(*this, KEY_WANS);
    if (wans == nullptr || !wans->isArray()) return;
    // Priority -> the first entry holding it; later holders keep their value.
    std::map<uint32_t, Json::ArrayIndex> byPriority;
    for (Json::ArrayIndex i = 0; i < wans->size(); ++i) {
        byPriority.emplace(numberFromValue((*wans)[i][KEY_PRIORITY]), i);
    }
    Json::UInt next = 1;
    for (const auto& entry : byPriority) (*wans)[entry.second][KEY_PRIORITY] = next++;
}

bool WanManager::syncVirtualInterfaces(const std::set<std::string>& switchInterfaces) {
    std::set<std::string> toAdd = switchInterfaces;
    std::set<std::string> toRemove;
    const Json::Value* wans = NRV::API::findMember(*this, KEY_WANS);
    if (wans != nullptr && wans->isArray()) {
        for (const Json::Value& entry : *wans) {
            const Json::Value* flag = NRV::API::findMember(entry, KEY_SWITCH_IFACE);
            if (flag == nullptr || !flag->isBool() || !flag->asBool()) continue;
            const Json::Value* name = NRV::API::findMember(entry, KEY_INTERFACE);
            const std::string interfaceName = name != nullptr && name->isString() ? name->asString() : "";
            if (toAdd.erase(interfaceName) == 0) toRemove.insert(interfaceName);
        }
    }
    // The list is looked up afresh for each name because removeWan changes it. Only the first
    // entry with that interface is removed, flagged or not. A failed removal returns before any
    // add.
    for (const std::string& interfaceName : toRemove) {
        const Json::Value* list = NRV::API::findMember(*this, KEY_WANS);
        for (Json::ArrayIndex i = 0; list != nullptr && list->isArray() && i < list->size(); ++i) {
            const Json::Value& name = (*list)[i][KEY_INTERFACE];
            if (!name.isString() || name.asString() != interfaceName) continue;
            NRV_LOG_INFO("[WANMNGR] Remove %s interface", interfaceName.c_str());
            if (!removeWan(i)) return false;
            break;
        }
    }
    for (const std::string& interfaceName : toAdd) {
        NRV_LOG_INFO("[WANINFO] Create new virtual iface: %s", interfaceName.c_str());
        // appendWan has already numbered the entry, so only the interface is set through the
        // returned reference.
        appendWan(defaultWan())[KEY_INTERFACE] = interfaceName;
    }
    return doValidate();
}

bool WanManager::doValidate() {
    errorText.clear();
    errorCode = 0;
    if (!validateString(KEY_MODE, MAX_STRING_LENGTH)) return false;
    // Mode must be exactly "FAILOVER" or "CONSTANT"; a string of any other value fails.
    if (!isOneOf((*this)[KEY_MODE], "FAILOVER", "CONSTANT")) return fail(noValidValue(KEY_MODE));
    if (!validateArray(KEY_WANS)) return false;
    const Json::Value& wans = (*this)[KEY_WANS];
    const uint32_t count = wans.size();
    std::map<std::string, uint32_t> interfaces;
    std::map<uint32_t, uint32_t> priorities;
    for (uint32_t i = 0; i < count; ++i) {
        const Json::Value& entry = wans[i];
        if (!validateEntry(entry, i, count)) return false;
        // validateEntry has already required "monitor" to be an object, and validateMonitor
        // requires "active" to be one before it is checked.
        if (!validateMonitor(entry[KEY_MONITOR], i)) return false;
        if (!validateActiveCheck(entry[KEY_MONITOR][KEY_ACTIVE], i)) return false;
        const std::string interfaceName = entry[KEY_INTERFACE].asString();
        // Interfaces and priorities must both be unique, and each error names the first index
        // holding the value.
        const auto known = interfaces.find(interfaceName);
        if (known != interfaces.end()) {
            return fail(NRV::Text::printf("a WAN with interface %s already exists at index %u", interfaceName.c_str(),
                                          known->second));
        }
        interfaces.emplace(interfaceName, i);
        const uint32_t priority = entry[KEY_PRIORITY].asUInt();
        const auto taken = priorities.find(priority);
        if (taken != priorities.end()) {
            return fail(NRV::Text::printf("a WAN with priority %u already exists at index %u", priority, taken->second));
        }
        priorities.emplace(priority, i);
    }
    errorText.clear();
    return true;
}

bool WanManager::validateEntry(const Json::Value& entry, uint32_t index, uint32_t count) {
    // The entry path is kept in errorText so that the texts passed to fail begin with it, for
    // example "[wans][2] no valid value [priority] property".
    errorText = NRV::Text::printf("[wans][%u] ", index);
    if (!validateObjectIn(entry, KEY_MONITOR) || !validateStringIn(entry, KEY_INTERFACE, MAX_STRING_LENGTH) ||
        !validateUIntIn(entry, KEY_WEIGHT) || !validateUIntIn(entry, KEY_PRIORITY)) {
        return false;
    }
    // No priority may exceed the entry count. With three entries, 1, 2, 3 passes but 1, 2, 4 fails
    // at the 4.
    if (entry[KEY_PRIORITY].asUInt() > count) return fail(errorText + noValidValue(KEY_PRIORITY));
    return true;
}

bool WanManager::validateMonitor(const Json::Value& monitor, uint32_t index) {
    errorText = NRV::Text::printf("[wans][%u][monitor] ", index);
    if (!validateObjectIn(monitor, KEY_ACTIVE) || !validateStringIn(monitor, KEY_MODE, MAX_STRING_LENGTH)) return false;
    if (!isOneOf(monitor[KEY_MODE], "ACTIVE", "PASSIVE")) return fail(errorText + noValidValue(KEY_MODE));
    if (!validateUIntIn(monitor, KEY_CHECK_INTERVAL)) return false;
    const uint32_t interval = monitor[KEY_CHECK_INTERVAL].asUInt();
    // An interval outside 5..9999 fails.
    if (interval < MIN_CHECK_INTERVAL || interval > MAX_CHECK_INTERVAL) {
        return fail(errorText + noValidValue(KEY_CHECK_INTERVAL));
    }
    return true;
}

bool WanManager::validateActiveCheck(const Json::Value& active, uint32_t index) {
    errorText = NRV::Text::printf("[wans][%u][monitor][active] ", index);
    // Host, ICMP count and TCP port are checked whatever the type, so both probe kinds always need
    // valid settings.
    if (!validateStringIn(active, KEY_HOSTNAME, MAX_STRING_LENGTH) || !validateUIntIn(active, KEY_ICMP_COUNT) ||
        !validatePortIn(active, KEY_TCP_PORT) || !validateStringIn(active, KEY_TYPE, MAX_STRING_LENGTH)) {
        return false;
    }
    if (!isOneOf(active[KEY_TYPE], "ICMP", "TCP")) return fail(errorText + noValidValue(KEY_TYPE));
    return true;
}

}  // namespace GWX
}  // namespace NRV
