/*
 * Validates the logging settings. doValidate checks the members in a fixed order and returns at
 * the first failure. The IP address may be "local", the booleans must be booleans, and the level,
 * history, save timeout, save limit and port must fall inside fixed ranges. The protocol must be
 * one of three names. checkRange and rangeText give every range failure the same message shape.
 */
#include "controllers/monitoring/Syslog.h"

#include <nrv/Text.h>

#include "core/JsonNumbers.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "syslog";
const char* const COLLECTION = "syslog";
const char* const KEY_IP_ADDRESS = "ipAddress";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_OUTPUT_TO_FILE = "outputToFile";
const char* const KEY_LOG_LEVEL = "logLevel";
const char* const KEY_PORT = "port";
const char* const KEY_PROTOCOL = "protocol";
const char* const LOCAL = "local";
// Each of these is checked against 0 to 365.
const char* const HISTORY_KEYS[] = {"wifiDataHistory", "cellDataHistory", "ethDataHistory"};
const char* const PROTOCOLS[] = {"tcp", "udp", "tls"};

// For example, ("port", 1, 65535) gives "Invalid [port] setting, valid range (1-65535).".
std::string rangeText(const std::string& key, unsigned minimum, unsigned maximum) {
    return "Invalid [" + key + "] setting, valid range (" + std::to_string(minimum) + "-" + std::to_string(maximum) +
           ").";
}

}  // namespace

Syslog::Syslog() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

// The given data serves as the defaults, which are then resolved.
Syslog::Syslog(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data).resolveDefaults()) {}

Syslog::~Syslog() = default;

unsigned Syslog::getSupportedVersion() const { return DATA_VERSION; }

bool Syslog::isLocal(const std::string& key) const {
    // A model that is not an object, a missing member or a non-text member gives false.
    if (!isObject() || !isMember(key) || !(*this)[key].isString()) return false;
    return NRV::Text::toLowerCase((*this)[key].asString()) == LOCAL;
}

bool Syslog::checkRange(const std::string& key, unsigned minimum, unsigned maximum) {
    int64_t value = 0;
    // validateUInt must pass first; value only receives the checked number.
    if (validateUInt(key) && NRV::API::integralValueIn((*this)[key], minimum, maximum, value)) return true;
    return fail(rangeText(key, minimum, maximum));
}

bool Syslog::doValidate() {
    // "local" names the device itself; it would not pass as a host name.
    if (!isLocal(KEY_IP_ADDRESS) && !validateIpOrDomain(KEY_IP_ADDRESS)) return false;
    if (!validateBool(KEY_ENABLED) || !validateBool(KEY_OUTPUT_TO_FILE)) return false;
    if (!checkRange(KEY_LOG_LEVEL, 0, 100)) return false;
    for (const char* key : HISTORY_KEYS) {
        if (!checkRange(key, 0, 365)) return false;
    }
    if (!checkRange("saveTimeout", 60, 86400) || !checkRange("saveDataLimit", 1, 100)) return false;
    // The validator's own error is replaced by the range text.
    if (!validatePort(KEY_PORT)) return fail(rangeText(KEY_PORT, 1, 65535));
    if (validateString(KEY_PROTOCOL, MAX_STRING_LENGTH)) {
        const std::string protocol = (*this)[KEY_PROTOCOL].asString();
        for (const char* known : PROTOCOLS) {
            // Matching is exact, so "TCP" fails. A protocol that is missing, not text or too long
            // gets the same message.
            if (protocol == known) return true;
        }
    }
    return fail(std::string("Invalid [") + KEY_PROTOCOL + "] setting, valid values (tcp, udp, tls).");
}

}  // namespace GWX
}  // namespace NRV
