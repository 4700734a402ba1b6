/*
 * Validates the dynamic DNS settings, including the nested "authentication" and "checkIp" objects.
 * The domain is checked only when the client is enabled or a domain is given. DdnsController reads
 * through the base controller; when the system "mode" is PPP passthrough, it reports the client as
 * disabled in the result, except for paths under "checkIp".
 */
#include "controllers/network/Ddns.h"

#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "ddns";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_DOMAIN = "domain";
const char* const KEY_RETRIES_MAX = "retriesMax";
const char* const KEY_SYSTEM = "system";
const char* const KEY_SERVER = "server";
const char* const KEY_AUTHENTICATION = "authentication";
const char* const KEY_USERNAME = "username";
const char* const KEY_PASSWORD = "password";
const char* const KEY_CHECK_IP = "checkIp";
const char* const KEY_PORT = "port";
const char* const KEY_UPDATE_INTERVAL = "updateInterval";
const char* const KEY_MODE = "mode";

// Any member, numeric or not, goes through numberToString; a missing member gives an empty text.
std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr ? NRV::API::Model::numberToString(*member) : std::string();
}

}  // namespace

Ddns::Ddns() : Model(Builder(NAME, NAME).resolveDefaults()) {}

// Unlike the default constructor, the given data is set as the defaults without resolving them.
Ddns::Ddns(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Ddns::~Ddns() = default;

bool Ddns::doValidate() {
    // Clears any earlier error, so a passing check does not leave an old message behind.
    errorText.clear();
    errorCode = 0;
    if (!validateBool(KEY_ENABLED)) return false;
    // A switched-off client may leave the domain out.
    const bool enabled = (*this)[KEY_ENABLED].asBool();
    // For example, enabled false with domain "" skips the check, but enabled false with a
    // non-empty domain must still be a valid IP or domain.
    if ((enabled || !textOf(*this, KEY_DOMAIN).empty()) && !validateIpOrDomain(KEY_DOMAIN)) return false;
    if (!validateUInt(KEY_RETRIES_MAX) || !validateString(KEY_SYSTEM, MAX_STRING_LENGTH) ||
        !validateIpOrDomain(KEY_SERVER) || !validateObject(KEY_AUTHENTICATION)) {
        return false;
    }
    const Json::Value& authentication = (*this)[KEY_AUTHENTICATION];
    if (!validateStringIn(authentication, KEY_USERNAME, MAX_STRING_LENGTH) ||
        !validateStringIn(authentication, KEY_PASSWORD, MAX_STRING_LENGTH) || !validateObject(KEY_CHECK_IP)) {
        return false;
    }
    const Json::Value& checkIp = (*this)[KEY_CHECK_IP];
    // "enabled", "port" and "server" inside "checkIp" are checked on the nested object;
    // "updateInterval" and "port" are checked at the top level.
    return validateBoolIn(checkIp, KEY_ENABLED) && validateUIntIn(checkIp, KEY_PORT) &&
           validateIpOrDomainIn(checkIp, KEY_SERVER) && validateUInt(KEY_UPDATE_INTERVAL) && validateUInt(KEY_PORT);
}

DdnsController::DdnsController() : Controller(Builder(NAME, NAME).build()) {}

DdnsController::~DdnsController() = default;

bool DdnsController::doGet(const std::string& path, const Json::Value& request) {
    if (!Controller::doGet(path, request)) return false;
    // Changes go to a copy and are written back with setResult.
    Json::Value result = response.getResult();
    if (result.isNull()) return true;
    const System system;
    const Json::Value* mode = NRV::API::findMember(system, KEY_MODE);
    // Outside PPP passthrough mode, or when "mode" is missing or not text, the stored result is
    // returned unchanged.
    if (mode == nullptr || !mode->isString() || mode->asString() != SystemRecord::MODE_PPP_PASSTHROUGH) return true;
    // Any path containing "checkIp", including "checkIp/enabled", keeps its stored value.
    if (path.find(KEY_CHECK_IP) != std::string::npos) return true;
    if (result.isObject() && result.isMember(KEY_ENABLED)) {
        result[KEY_ENABLED] = false;
        response.setResult(result);
    } else if (result.isBool() && path.find(KEY_ENABLED) != std::string::npos) {
        response.setResult(false);
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
