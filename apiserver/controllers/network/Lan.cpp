/*
 * Validates and edits the gateway's "lan" settings. Lan::doValidate checks ipMode against three
 * fixed texts, then the IPv4 addresses, and then requires that "ipv6" is present.
 * LanController::doEdit runs an update through a key check, a merge and a validated save, and
 * reports the model's error if any step fails.
 */
#include "controllers/network/Lan.h"

#include <nrv/Logger.h>

#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "lan";
const char* const KEY_IP_MODE = "ipMode";
const char* const KEY_IP = "ip";
const char* const KEY_MASK = "mask";
const char* const KEY_GATEWAY = "gateway";
const char* const KEY_PUBLIC_IP_MASK = "publicIpMask";
const char* const KEY_IPV6 = "ipv6";
const char* const IP_MODES[] = {"IPv4", "IPv6", "IPv4 and IPv6"};

bool isKnownIpMode(const Json::Value& value) {
    if (!value.isString()) return false;
    for (const char* mode : IP_MODES) {
        if (value.asString() == mode) return true;
    }
    return false;
}

}  // namespace

Lan::Lan() : Model(Builder(NAME, NAME).resolveDefaults()) {}

// Unlike the default constructor, this one only seeds defaults from data and does not call
// resolveDefaults.
Lan::Lan(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Lan::~Lan() = default;

bool Lan::doValidate() {
    errorText.clear();
    errorCode = 0;
    if (!validateString(KEY_IP_MODE, MAX_STRING_LENGTH)) return false;
    if (!isKnownIpMode((*this)[KEY_IP_MODE])) {
        errorText += std::string("[") + KEY_IP_MODE + "] must be set to IPv4, IPv6, IPv4 and IPv6";
        errorCode = 400;
        return false;
    }
    if (!validateIpAddress(KEY_IP) || !validateIpAddress(KEY_MASK)) return false;
    // The gateway may be left out; only a wrong text refuses the settings.
    if (!validateIpAddress(KEY_GATEWAY)) {
        const Json::Value* gateway = NRV::API::findMember(*this, KEY_GATEWAY);
        // An absent, null or empty gateway is accepted even though the address check failed; the
        // complaint it left is wiped before returning.
        if (gateway != nullptr && !gateway->isNull() && !(gateway->isString() && gateway->asString().empty())) {
            return false;
        }
    }
    if (!validateIpAddress(KEY_PUBLIC_IP_MASK)) return false;
    if (NRV::API::findMember(*this, KEY_IPV6) == nullptr) return fail("[ipv6] property is not set");
    // Clears any complaint left by an accepted gateway failure, so a valid result carries no
    // error.
    errorText.clear();
    errorCode = 0;
    return true;
}

LanController::LanController() : Controller(Builder(NAME, NAME).build()) {}

LanController::~LanController() = default;

bool LanController::doEdit(const std::string&, const Json::Value& data, const Json::Value&) {
    if (!data.isObject()) {
        response.setError("LAN settings must be a JSON object", 400);
        return false;
    }
    Lan model;
    Database& database = Database::instance();
    // Read before the save so that the flag can be put back afterwards.
    const bool wasModified = database.isModified();
    const bool changesIpv6 = data.isMember(KEY_IPV6);
    // Only the keys named in data are passed, so the keys checked follow the request.
    if (!model.validateAllSet(data.getMemberNames())) {
        NRV_LOG_DEBUG("[NETINTCTRLR] Error on keys");
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    if (!model.setData(data)) {
        NRV_LOG_DEBUG("[NETINTCTRLR] Error on update");
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    if (!model.validateAndSave()) {
        NRV_LOG_DEBUG("[NETINTCTRLR] Error on save");
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // The IPv6 part is written by the board's own tools as well; such an
    // edit leaves nothing pending that was not pending before.
    if (changesIpv6) database.setModified(wasModified);
    response.setSuccess();
    return true;
}

}  // namespace GWX
}  // namespace NRV
