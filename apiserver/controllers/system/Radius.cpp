/*
 * Checks the RADIUS client settings in a fixed order. The on/off flags and the timeout and retry
 * counts come first. The servers and shared secret follow, only while authentication is on. Then
 * come the authentication type, checked against a fixed list, and the anonymous identity. Each
 * refusal names the member and, except for the secret, its value as shown() renders it.
 */
#include "controllers/system/Radius.h"

#include <string>

#include <nrv/JsonText.h>

#include "controllers/system/Sntp.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "radius";
const char* const COLLECTION = "radius";
const char* const KEY_AUTH_ENABLED = "authEnabled";
const char* const KEY_ACCT_ENABLED = "acctEnabled";
const char* const KEY_TIMEOUT = "timeout";
const char* const KEY_RETRIES = "retries";
const char* const KEY_HOST = "host";
const char* const KEY_AUTH_PORT = "authPort";
const char* const KEY_ACCT_PORT = "acctPort";
const char* const KEY_SECONDARY_HOST = "secondaryHost";
const char* const KEY_SECONDARY_AUTH_PORT = "secondaryAuthPort";
const char* const KEY_SECONDARY_ACCT_PORT = "secondaryAcctPort";
const char* const KEY_SECRET = "secret";
const char* const KEY_AUTH_TYPE = "authType";
const char* const KEY_CHECK_SERVER = "checkServer";
const char* const KEY_ANONYMOUS_ENABLED = "anonymousEnabled";
const char* const KEY_ANONYMOUS_ID = "anonymousId";
// Compared as whole, case-sensitive texts; any other authType is refused.
const char* const AUTH_TYPES[] = {"PAP", "EAP-TTLSv0/PAP", "EAP-PEAPv0/MSCHAPv2"};

// A member as a refusal shows it; arrays and objects as their JSON.
std::string shown(const Json::Value& value) {
    std::string text;
    // When scalarText yields a text, a boolean is shown as 1 or 0 and any other value as that
    // text; otherwise the value is written as compact JSON.
    if (scalarText(value, text)) return value.isBool() ? (value.asBool() ? "1" : "0") : text;
    return NRV::compactJson(value);
}

std::string genericRefusal(const char* member) {
    // The text ends with a space and carries no value, unlike the server refusals.
    return std::string("RADIUS server settings ") + member + " is not valid ";
}

}  // namespace

Radius::Radius() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

Radius::Radius(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data).resolveDefaults()) {}

Radius::~Radius() = default;

bool Radius::doValidate() {
    if (!validateBool(KEY_AUTH_ENABLED)) return fail(genericRefusal(KEY_AUTH_ENABLED));
    if (!validateBool(KEY_ACCT_ENABLED)) return fail(genericRefusal(KEY_ACCT_ENABLED));
    if (!validateUInt(KEY_TIMEOUT)) return fail(genericRefusal(KEY_TIMEOUT));
    if (!validateUInt(KEY_RETRIES)) return fail(genericRefusal(KEY_RETRIES));
    // Server and secret checks run only with authentication on; with it off, hosts, ports and
    // secret may hold anything, while the auth type and anonymous id are still checked.
    if ((*this)[KEY_AUTH_ENABLED].asBool() && !checkServers()) return false;
    if (!validateString(KEY_AUTH_TYPE, MAX_STRING_LENGTH)) return fail(genericRefusal(KEY_AUTH_TYPE));
    const std::string authType = (*this)[KEY_AUTH_TYPE].asString();
    bool known = false;
    // known stays true once set, so the loop needs no early exit.
    for (const char* type : AUTH_TYPES) known = known || authType == type;
    if (!known) return fail("Only PAP, EAP-TTLSv0/PAP and EAP-PEAPv0/MSCHAPv2 are supported.");
    if (!validateBool(KEY_CHECK_SERVER)) return fail(genericRefusal(KEY_CHECK_SERVER));
    if (!validateBool(KEY_ANONYMOUS_ENABLED)) return fail(genericRefusal(KEY_ANONYMOUS_ENABLED));
    // An empty anonymous id is refused even when anonymous use is off.
    if (!validateString(KEY_ANONYMOUS_ID, MAX_STRING_LENGTH) || (*this)[KEY_ANONYMOUS_ID].asString().empty()) {
        return fail(std::string("RADIUS anonymous id is not valid ") + KEY_ANONYMOUS_ID + ": " +
                    shown((*this)[KEY_ANONYMOUS_ID]));
    }
    return true;
}

bool Radius::checkServers() {
    const Json::Value& self = *this;
    // Accounting ports, of both servers, are checked only when accounting is on.
    const bool accounting = self[KEY_ACCT_ENABLED].asBool();
    // Host and auth port are refused together, with both values in the text.
    if (!validateIpOrDomain(KEY_HOST) || !validatePort(KEY_AUTH_PORT)) {
        return fail(std::string("RADIUS primary server settings is not valid  ") + KEY_HOST + ": " +
                    shown(self[KEY_HOST]) + " " + KEY_AUTH_PORT + ": " + shown(self[KEY_AUTH_PORT]));
    }
    if (accounting && !validatePort(KEY_ACCT_PORT)) {
        return fail(std::string("RADIUS primary server settings is not valid ") + KEY_ACCT_ENABLED + ": 1 " +
                    KEY_ACCT_PORT + ": " + shown(self[KEY_ACCT_PORT]));
    }
    // A secondary host whose shown text is empty means no secondary server, and its ports are then
    // not checked.
    if (!shown(self[KEY_SECONDARY_HOST]).empty()) {
        if (!validateIpOrDomain(KEY_SECONDARY_HOST) || !validatePort(KEY_SECONDARY_AUTH_PORT)) {
            return fail(std::string("RADIUS secondary server settings is not valid ") + KEY_SECONDARY_HOST + ": " +
                        shown(self[KEY_SECONDARY_HOST]) + " " + KEY_SECONDARY_AUTH_PORT + ": " +
                        shown(self[KEY_SECONDARY_AUTH_PORT]));
        }
        if (accounting && !validatePort(KEY_SECONDARY_ACCT_PORT)) {
            return fail(std::string("RADIUS secondary server settings is not valid ") + KEY_ACCT_ENABLED + ": 1 " +
                        KEY_SECONDARY_ACCT_PORT + ": " + shown(self[KEY_SECONDARY_ACCT_PORT]));
        }
    }
    // The secret itself is never put into the text: refusals reach log lines.
    if (!validateString(KEY_SECRET, MAX_STRING_LENGTH) || self[KEY_SECRET].asString().empty()) {
        return fail(std::string("RADIUS shared secret key is not valid ") + KEY_SECRET + ": ");
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
