// Root keys of a joining device from the configuration: the local join
// server, the allow-list and zero-touch provisioning.
#include <mutex>
#include <unordered_map>

#include "ConfigValues.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/Provisioning.h"
#include "Lora/TextKeyDerivation.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace Lora {
namespace {

// A text member of an allow-list entry; members of another type are
// ignored, so a malformed entry never changes what a join uses.
bool entryText(const Json::Value& entry, const char* name, std::string& text) {
    const Json::Value* value = entry.find(name, name + std::char_traits<char>::length(name));
    if (value == nullptr || !value->isString()) return false;
    text = value->asString();
    return true;
}

// The DevEUI an allow-list entry stands for: an entry without a DevEUI text
// stands for the all-zero EUI.
uint64_t entryDevEui(const Json::Value& entry) {
    std::string text;
    entryText(entry, "deveui", text);
    return hexToUint64(text, EUI::SIZE);
}

// Where each DevEUI first appears in the allow-list, so that a join does not
// walk a list of thousands. The index follows the list: it is built again
// when the list moved or changed its length, or when the entry it points to
// no longer has the DevEUI.
class AllowListIndex {
public:
    // The position of the device's first entry; false when it is not listed.
    bool find(const Json::Value& devices, uint64_t devEui, Json::ArrayIndex& position) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (&devices != m_devices || devices.size() != m_size) rebuild(devices);
        if (lookUp(devices, devEui, position)) return true;
        if (m_first.count(devEui) == 0) return false;
        rebuild(devices);
        return lookUp(devices, devEui, position);
    }

private:
    bool lookUp(const Json::Value& devices, uint64_t devEui, Json::ArrayIndex& position) const {
        const auto found = m_first.find(devEui);
        if (found == m_first.end()) return false;
        const Json::Value& entry = devices[found->second];
        if (!entry.isObject() || entryDevEui(entry) != devEui) return false;
        position = found->second;
        return true;
    }

    void rebuild(const Json::Value& devices) {
        m_first.clear();
        m_devices = &devices;
        m_size = devices.size();
        for (Json::ArrayIndex position = 0; position < m_size; ++position) {
            const Json::Value& entry = devices[position];
            if (entry.isObject()) m_first.emplace(entryDevEui(entry), position);
        }
    }

    std::mutex m_mutex;
    const Json::Value* m_devices = nullptr;
    Json::ArrayIndex m_size = 0;
    std::unordered_map<uint64_t, Json::ArrayIndex> m_first;
};

AllowListIndex& allowListIndex() {
    static AllowListIndex index;
    return index;
}

}  // namespace

CypherKey getLocalJoinServerKey(const EUI& joinEui) {
    const Json::Value* enabled = ConfigValues::member("network", "localJoinServerEnabled");
    if (enabled != nullptr && !(enabled->isBool() && enabled->asBool())) return UnsetKey;
    if (joinEui.plainText() != ConfigValues::text("network", "eui")) return UnsetKey;
    uint8_t key[CypherKey::SIZE] = {};
    hexToBytes(ConfigValues::text("network", "key"), key, CypherKey::SIZE, false);
    return CypherKey(key);
}

CypherKey findAllowListKey(const EUI& devEui, EUI& appEui, std::string& deviceClass, std::string& deviceProfileId,
                           std::string& networkProfileId) {
    const Json::Value* devices = ConfigValues::member("whitelist", "devices");
    if (!ConfigValues::isTrue("whitelist", "enabled") || devices == nullptr || !devices->isArray()) return UnsetKey;
    Json::ArrayIndex position = 0;
    if (!allowListIndex().find(*devices, devEui.value(), position)) return UnsetKey;
    const Json::Value& entry = (*devices)[position];

    NRV_LOG_INFO("ED:%s|WL-SEARCH|Device found in whitelist", devEui.text().c_str());
    CypherKey key = UnsetKey;
    std::string text;
    if (entryText(entry, "appkey", text)) key = CypherKey(text);
    if (entryText(entry, "appeui", text)) appEui.setFromText(text);
    entryText(entry, "class", deviceClass);
    entryText(entry, "device_profile_id", deviceProfileId);
    entryText(entry, "network_profile_id", networkProfileId);
    return key;
}

CypherKey deriveZeroTouchKey(const EUI& devEui, const EUI& joinEui) {
    const std::string baseKey = ConfigValues::text("network", "baseKey");
    if (baseKey.empty()) return UnsetKey;
    CypherKey key = UnsetKey;
    deriveKeyFromText(devEui.plainText() + joinEui.plainText() + baseKey + ConfigValues::text("network", "salt"), key);
    return key;
}

}  // namespace Lora
