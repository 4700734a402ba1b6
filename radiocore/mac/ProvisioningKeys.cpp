// Root keys of a joining device from the configuration: the local join
// server, the allow-list and zero-touch provisioning.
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
    for (const Json::Value& entry : *devices) {
        if (!entry.isObject()) continue;
        std::string text;
        // An entry without a DevEUI stands for the all-zero EUI.
        const EUI listed(entryText(entry, "deveui", text) ? text : std::string());
        if (listed.text() != devEui.text()) continue;

        NRV_LOG_INFO("ED:%s|WL-SEARCH|Device found in whitelist", devEui.text().c_str());
        CypherKey key = UnsetKey;
        if (entryText(entry, "appkey", text)) key = CypherKey(text);
        if (entryText(entry, "appeui", text)) appEui.setFromText(text);
        entryText(entry, "class", deviceClass);
        entryText(entry, "device_profile_id", deviceProfileId);
        entryText(entry, "network_profile_id", networkProfileId);
        return key;
    }
    return UnsetKey;
}

CypherKey deriveZeroTouchKey(const EUI& devEui, const EUI& joinEui) {
    const std::string baseKey = ConfigValues::text("network", "baseKey");
    if (baseKey.empty()) return UnsetKey;
    CypherKey key = UnsetKey;
    deriveKeyFromText(devEui.plainText() + joinEui.plainText() + baseKey + ConfigValues::text("network", "salt"), key);
    return key;
}

}  // namespace Lora
