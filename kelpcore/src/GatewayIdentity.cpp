/*
 * Builds the gateway identity text. A set gateway key is decoded and wins over the device uuid;
 * the chosen id is written in 8-4-4-4-rest groups and the trimmed deviceId is appended.
 */
#include "GatewayIdentity.h"

#include <cstdint>

#include "Process/ConfigJson.h"
#include "Util/HexText.h"
#include "nrv/Text.h"

namespace {

const std::size_t GATEWAY_KEY_BYTES = 16;

// The caller guarantees at least 20 characters. A 20-character id leaves the last group empty; 32
// hex digits give the familiar 8-4-4-4-12 form.
std::string grouped(const std::string& id) {
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

std::string trimmedLowerText(const Json::Value& value) {
    return value.isString() ? NRV::Text::trim(NRV::Text::toLowerCase(value.asString())) : std::string();
}

}  // namespace

bool buildGatewayIdentity(const Json::Value& deviceInfo, const Json::Value& network, std::string& identity) {
    // Cleared first, so every false return leaves the identity empty.
    identity.clear();
    std::string id = trimmedLowerText(ConfigJson::member(deviceInfo, "uuid"));
    const std::string key = trimmedLowerText(ConfigJson::member(network, "gatewayKey"));
    if (!key.empty()) {
        uint8_t bytes[GATEWAY_KEY_BYTES];
        // A key that cannot be read fails the whole build, even when a usable uuid is present.
        if (!hexToBytes(key, bytes, sizeof bytes, true)) return false;
        // The identity is built from the decoded bytes, not from the key as it was typed.
        id = bytesToHex(bytes, sizeof bytes, true);
    }
    if (id.size() < GATEWAY_ID_MINIMUM_LENGTH) return false;
    identity = grouped(id);
    const Json::Value& deviceId = ConfigJson::member(deviceInfo, "deviceId");
    // The device id is appended with no separator; a non-string deviceId is skipped.
    if (deviceId.isString()) identity += NRV::Text::trim(deviceId.asString());
    return true;
}
