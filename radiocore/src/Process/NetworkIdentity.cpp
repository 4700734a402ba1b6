/*
 * Fills the "network" section of the configuration with a 16-digit EUI and a 32-digit key, and
 * builds the text that identifies the gateway. Each value is taken from a given hex text, which is
 * cleaned and written back, or is derived from a name or a passphrase. establishNetworkIdentity
 * runs the EUI step first and runs the key step only when that succeeds. A missing name or
 * passphrase is an error, while an empty one falls back to a prefix followed by the gateway
 * serial.
 */
#include "Process/NetworkIdentity.h"

#include "Lora/TextKeyDerivation.h"
#include "Process/ConfigJson.h"
#include "Process/SecretMask.h"
#include "Util/Crc64.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

using ConfigJson::has;
using ConfigJson::member;

const char* const DEFAULT_PASSPHRASE_PREFIX = "NRV-";

namespace {

const std::size_t MINIMUM_SOURCE_TEXT = 8;
const std::size_t EUI_DIGITS = 16;
const std::size_t KEY_DIGITS = 32;

// The stored form of an EUI or key text: separators out, lower case.
std::string cleanHexText(const std::string& text) {
    // Only the length is checked after this, so characters that are not hex digits pass through
    // into the stored value.
    std::string cleaned = NRV::Text::replace(text, ":", "");
    cleaned = NRV::Text::replace(cleaned, "-", "");
    cleaned = NRV::Text::replace(cleaned, ".", "");
    return NRV::Text::toLowerCase(cleaned);
}

// A non-empty "eui" wins over "name", and the name is then never looked at.
bool establishEui(Json::Value& network, const std::string& gatewaySerial) {
    const std::string eui = ConfigJson::text(member(network, "eui"));
    if (!eui.empty()) {
        const std::string cleaned = cleanHexText(eui);
        if (cleaned.size() != EUI_DIGITS) {
            NRV_LOG_ERROR("Invalid network eui, must be 16 hex chars [%s]", cleaned.c_str());
            return false;
        }
        network["eui"] = cleaned;
        return true;
    }
    if (!has(network, "name")) {
        NRV_LOG_ERROR("Must supply network eui or name");
        return false;
    }
    std::string name = ConfigJson::text(member(network, "name"));
    if (name.empty()) {
        // The fallback name is written back, so the configuration keeps the name the EUI came
        // from. It uses the literal prefix and not the configurable passphrase prefix; a serial of
        // at least 4 characters is needed to reach the 8-character minimum.
        name = "NRV-" + gatewaySerial;
        network["name"] = name;
    }
    if (name.size() < MINIMUM_SOURCE_TEXT) {
        NRV_LOG_ERROR("Network name must be at least 8 characters in length");
        return false;
    }
    NRV_LOG_TRACE("Generating Network Id...");
    uint8_t bytes[8];
    network["eui"] = euiFromName(name, bytes);
    return true;
}

std::string passphrasePrefix(const Json::Value& network) {
    const Json::Value& configured = member(network, "defaultPassphrasePrefix");
    // A configured prefix that is not a string is ignored in favour of the default.
    return configured.isString() ? configured.asString() : std::string(DEFAULT_PASSPHRASE_PREFIX);
}

bool establishKey(Json::Value& network, const std::string& gatewaySerial) {
    const std::string key = ConfigJson::text(member(network, "key"));
    if (!key.empty()) {
        const std::string cleaned = cleanHexText(key);
        if (cleaned.size() != KEY_DIGITS) {
            // The text is a secret even when it is malformed.
            NRV_LOG_ERROR("Invalid network key, must be 32 hex chars [%s]", SECRET_MASK);
            return false;
        }
        network["key"] = cleaned;
        return true;
    }
    if (!has(network, "passphrase")) {
        NRV_LOG_ERROR("Must supply network key or passphrase");
        return false;
    }
    std::string passphrase = ConfigJson::text(member(network, "passphrase"));
    // Unlike the name, this fallback passphrase is not written back into the section.
    if (passphrase.empty()) passphrase = passphrasePrefix(network) + gatewaySerial;
    if (passphrase.size() < MINIMUM_SOURCE_TEXT) {
        NRV_LOG_ERROR("Network passphrase must be at least 8 characters in length");
        return false;
    }
    NRV_LOG_TRACE("Generating Network Key...");
    Lora::CypherKey derived;
    // A failed derivation returns false without logging anything here.
    if (!Lora::deriveKeyFromText(passphrase, derived)) return false;
    network["key"] = derived.text();
    return true;
}

}  // namespace

bool establishNetworkIdentity(Json::Value& network, const std::string& gatewaySerial) {
    // The && means that a bad EUI leaves the key section untouched.
    return establishEui(network, gatewaySerial) && establishKey(network, gatewaySerial);
}

std::string gatewayIdentityText(const Json::Value& deviceInfo, const Json::Value& network,
                                const std::string& gatewaySerial) {
    std::string uuid;
    const Json::Value& deviceUuid = member(deviceInfo, "uuid");
    if (deviceUuid.isString()) uuid = NRV::Text::toLowerCase(deviceUuid.asString());
    const Json::Value& gatewayKey = member(network, "gatewayKey");
    // A gateway key overrides the device UUID only when, after lower-casing and trimming, it is 32
    // or 36 characters long. Any other length is ignored.
    if (gatewayKey.isString()) {
        const std::string key = NRV::Text::trim(NRV::Text::toLowerCase(gatewayKey.asString()));
        if (key.size() == 32 || key.size() == 36) uuid = key;
    }
    // A long text with no hyphens is split 8-4-4-4-rest; for example
    // "0123456789abcdef0123456789abcdef" becomes "01234567-89ab-cdef-0123-456789abcdef".
    if (uuid.size() > 20 && uuid.find('-') == std::string::npos) {
        uuid = uuid.substr(0, 8) + "-" + uuid.substr(8, 4) + "-" + uuid.substr(12, 4) + "-" + uuid.substr(16, 4) +
               "-" + uuid.substr(20);
    }
    // The serial follows directly, with no separator between it and the UUID.
    return uuid + gatewaySerial;
}
