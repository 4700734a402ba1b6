/*
 * Model of the single remote-access settings object. Its getters read single members with fixed
 * fallbacks, never failing on a missing or mistyped value. doValidate first requires
 * "timeoutSeconds" of at least 60, then requires every section to be an object passing its own
 * member check, in a fixed order. "nodeRed" is checked only on devices reporting the Node-RED
 * capability. The first failed check ends validation with that check's message, and a final rule
 * ties HTTP redirection to HTTPS being enabled.
 */
#include "controllers/network/RemoteAccess.h"

#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "remoteAccess";
const char* const COLLECTION = "remoteAccess";
const char* const KEY_TIMEOUT_SECONDS = "timeoutSeconds";
const char* const KEY_PING_LIMIT = "pingLimit";
const char* const KEY_HTTP = "http";
const char* const KEY_SSH = "ssh";
const char* const KEY_REVERSE_SSH = "reverseSsh";
const char* const KEY_HTTPS = "https";
const char* const KEY_NODE_RED = "nodeRed";
const char* const KEY_ICMP = "icmp";
const char* const KEY_SNMP = "snmp";
const char* const KEY_MODBUS_SLAVE = "modbusSlave";
const char* const KEY_DOS_ATTACK_PREVENTION = "dosAttackPrevention";
const char* const KEY_BRUTE_FORCE_PREVENTION = "bruteForcePrevention";
const char* const KEY_LIMIT_PER_SECOND = "limitPerSecond";
const char* const KEY_LIMIT_PER_MINUTE = "limitPerMinute";
const char* const KEY_LIMIT_BURST = "limitBurst";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_WAN = "wan";
const char* const KEY_LAN = "lan";
const char* const KEY_PORT = "port";
const char* const KEY_REDIRECT_TO_HTTPS = "redirectToHttps";
const char* const KEY_SERVER_ADDRESS = "serverAddress";
const char* const KEY_REMOTE_PORT = "remotePort";
const char* const KEY_SERVER_PORT = "serverPort";
const char* const KEY_USERNAME = "username";
const char* const KEY_AUTH_MODE = "authMode";
const char* const KEY_PASSWORD = "password";
const char* const KEY_RESPOND_TO_LAN = "respondToLan";
const char* const KEY_RESPOND_TO_WAN = "respondToWan";
const char* const KEY_LOCKOUT_SECONDS = "lockoutSeconds";
const char* const KEY_FAIL_ATTEMPTS = "failAttempts";
const char* const CAPABILITY_NODE_RED = "nodeRed";
// The only accepted "reverseSsh"."authMode" texts, compared case-sensitively; e.g. "password" is
// rejected.
const char* const AUTH_MODES[] = {"PUBLIC_KEY", "PRIVATE_KEY", "PASSWORD"};
// doValidate's error message spells out 60, so the text must change along with this bound.
const uint32_t MIN_TIMEOUT_SECONDS = 60;
// These fallbacks are what the getters return when the stored value is missing or not unsigned.
const uint32_t DEFAULT_TIMEOUT_SECONDS = 300;
const uint32_t DEFAULT_LOCKOUT_SECONDS = 300;
const uint32_t DEFAULT_FAIL_ATTEMPTS = 3;

// Unlike jsoncpp's const operator[], this tolerates a section stored as a string or number, so
// chained calls yield null at any missing or mistyped level.
const Json::Value& member(const Json::Value& object, const char* name) {
    return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

// jsoncpp's isUInt also accepts non-negative integers and whole reals in range; e.g. -5 or "300"
// give the fallback.
uint32_t unsignedOr(const Json::Value& value, uint32_t fallback) { return value.isUInt() ? value.asUInt() : fallback; }

}  // namespace

RemoteAccess::RemoteAccess() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

RemoteAccess::RemoteAccess(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

RemoteAccess::~RemoteAccess() = default;

bool RemoteAccess::isBruteForcePreventionEnabled() const {
    const Json::Value& enabled = member(member(*this, KEY_BRUTE_FORCE_PREVENTION), KEY_ENABLED);
    return enabled.isBool() && enabled.asBool();
}

uint32_t RemoteAccess::getFailAttempts() const {
    return unsignedOr(member(member(*this, KEY_BRUTE_FORCE_PREVENTION), KEY_FAIL_ATTEMPTS), DEFAULT_FAIL_ATTEMPTS);
}

uint32_t RemoteAccess::getLockoutSeconds() const {
    return unsignedOr(member(member(*this, KEY_BRUTE_FORCE_PREVENTION), KEY_LOCKOUT_SECONDS),
                      DEFAULT_LOCKOUT_SECONDS);
}

uint32_t RemoteAccess::getTimeoutSeconds() const {
    return unsignedOr(member(*this, KEY_TIMEOUT_SECONDS), DEFAULT_TIMEOUT_SECONDS);
}

// Each section check chains its member checks with &&, so the first invalid member in this order
// is the one reported.
bool RemoteAccess::validatePingLimit(const Json::Value& node) {
    return validateUIntIn(node, KEY_LIMIT_PER_SECOND) && validateBoolIn(node, KEY_ENABLED) &&
           validateUIntIn(node, KEY_LIMIT_BURST);
}

bool RemoteAccess::validateHttp(const Json::Value& node) {
    return validateBoolIn(node, KEY_WAN) && validateBoolIn(node, KEY_LAN) && validateBoolIn(node, KEY_ENABLED) &&
           validateBoolIn(node, KEY_REDIRECT_TO_HTTPS) && validateUIntIn(node, KEY_PORT);
}

bool RemoteAccess::validateSsh(const Json::Value& node) {
    return validateBoolIn(node, KEY_WAN) && validateBoolIn(node, KEY_LAN) && validateBoolIn(node, KEY_ENABLED) &&
           validateUIntIn(node, KEY_PORT);
}

// Every member's type is checked before the authMode value itself.
bool RemoteAccess::validateReverseSsh(const Json::Value& node) {
    if (!validateBoolIn(node, KEY_ENABLED) || !validateIpOrDomainIn(node, KEY_SERVER_ADDRESS) ||
        !validateUIntIn(node, KEY_REMOTE_PORT) || !validateUIntIn(node, KEY_SERVER_PORT) ||
        !validateStringIn(node, KEY_USERNAME, MAX_STRING_LENGTH) ||
        !validateStringIn(node, KEY_AUTH_MODE, MAX_STRING_LENGTH)) {
        return false;
    }
    // Safe to read as a string because validateStringIn just accepted it.
    const std::string mode = node[KEY_AUTH_MODE].asString();
    bool known = false;
    for (const char* allowed : AUTH_MODES) known = known || mode == allowed;
    if (!known) {
        // The message lists the modes by hand, so it must follow any change to AUTH_MODES.
        return fail(std::string("[") + KEY_AUTH_MODE + "] must be one of PUBLIC_KEY, PRIVATE_KEY or PASSWORD");
    }
    // "password" must be a string in every mode, not only PASSWORD.
    return validateStringIn(node, KEY_PASSWORD, MAX_STRING_LENGTH);
}

bool RemoteAccess::validateHttps(const Json::Value& node) {
    return validateBoolIn(node, KEY_ENABLED) && validateBoolIn(node, KEY_WAN) && validateBoolIn(node, KEY_LAN) &&
           validateUIntIn(node, KEY_PORT);
}

bool RemoteAccess::validateNodeRed(const Json::Value& node) {
    return validateBoolIn(node, KEY_LAN) && validateBoolIn(node, KEY_WAN);
}

bool RemoteAccess::validateIcmp(const Json::Value& node) {
    return validateBoolIn(node, KEY_RESPOND_TO_LAN) && validateBoolIn(node, KEY_RESPOND_TO_WAN) &&
           validateBoolIn(node, KEY_ENABLED);
}

bool RemoteAccess::validateSnmp(const Json::Value& node) {
    return validateBoolIn(node, KEY_LAN) && validateBoolIn(node, KEY_WAN);
}

bool RemoteAccess::validateModbusSlave(const Json::Value& node) {
    return validateBoolIn(node, KEY_LAN) && validateBoolIn(node, KEY_ENABLED) && validateUIntIn(node, KEY_PORT);
}

bool RemoteAccess::validateDosAttackPrevention(const Json::Value& node) {
    return validateUIntIn(node, KEY_LIMIT_PER_MINUTE) && validateBoolIn(node, KEY_ENABLED) &&
           validateUIntIn(node, KEY_LIMIT_BURST);
}

bool RemoteAccess::validateBruteForcePrevention(const Json::Value& node) {
    return validateBoolIn(node, KEY_ENABLED) && validateUIntIn(node, KEY_LOCKOUT_SECONDS) &&
           validateUIntIn(node, KEY_FAIL_ATTEMPTS);
}

bool RemoteAccess::doValidate() {
    // Checking the type first makes the asUInt below safe; e.g. 59 fails and 60 passes.
    if (!validateUInt(KEY_TIMEOUT_SECONDS)) return false;
    if ((*this)[KEY_TIMEOUT_SECONDS].asUInt() < MIN_TIMEOUT_SECONDS) {
        return fail(std::string("[") + KEY_TIMEOUT_SECONDS + "] can not be less than 60 seconds");
    }
    using Check = bool (RemoteAccess::*)(const Json::Value&);
    struct Section {
        const char* key;
        Check check;
    };
    const Section leading[] = {{KEY_PING_LIMIT, &RemoteAccess::validatePingLimit},
                               {KEY_HTTP, &RemoteAccess::validateHttp},
                               {KEY_SSH, &RemoteAccess::validateSsh},
                               {KEY_REVERSE_SSH, &RemoteAccess::validateReverseSsh},
                               {KEY_HTTPS, &RemoteAccess::validateHttps}};
    const Section trailing[] = {{KEY_ICMP, &RemoteAccess::validateIcmp},
                                {KEY_SNMP, &RemoteAccess::validateSnmp},
                                {KEY_MODBUS_SLAVE, &RemoteAccess::validateModbusSlave},
                                {KEY_DOS_ATTACK_PREVENTION, &RemoteAccess::validateDosAttackPrevention},
                                {KEY_BRUTE_FORCE_PREVENTION, &RemoteAccess::validateBruteForcePrevention}};
    // validateObject runs first, so each section check indexes into a real object.
    auto passes = [this](const Section& section) {
        return validateObject(section.key) && (this->*section.check)((*this)[section.key]);
    };
    // Sections are checked in a fixed order (leading, then "nodeRed", then trailing), and the
    // first failure is the one reported.
    for (const Section& section : leading) {
        if (!passes(section)) return false;
    }
    // Devices without Node-RED keep whatever the layers hold there.
    if (System().hasCapability(CAPABILITY_NODE_RED) &&
        !passes(Section{KEY_NODE_RED, &RemoteAccess::validateNodeRed})) {
        return false;
    }
    for (const Section& section : trailing) {
        if (!passes(section)) return false;
    }
    // Both sections passed their checks above, so these booleans exist and asBool reads them as
    // stored.
    const Json::Value& http = (*this)[KEY_HTTP];
    // E.g. "redirectToHttps" true with "https"."enabled" false fails; with the redirect off, HTTPS
    // may be in any state.
    if (http[KEY_REDIRECT_TO_HTTPS].asBool() && !(*this)[KEY_HTTPS][KEY_ENABLED].asBool()) {
        return fail("HTTPS must be enabled if HTTP is to be redirected to HTTPS");
    }
    return true;
}

uint32_t RemoteAccess::getHttpsPort() const { return unsignedOr(member(member(*this, KEY_HTTPS), KEY_PORT), 0); }

bool RemoteAccess::isHttpsWanEnabled() const {
    const Json::Value& wan = member(member(*this, KEY_HTTPS), KEY_WAN);
    return wan.isBool() && wan.asBool();
}

}  // namespace GWX
}  // namespace NRV
