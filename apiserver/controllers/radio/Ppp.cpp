/*
 * Validates the PPP settings and edits four string or caller ID lists inside them. doValidate
 * checks the top-level members in a fixed order and stops at the first failure. It hands each
 * nested object to its own validate method once validateObject confirms it is an object. The
 * anonymous-namespace helpers read members through findMember, so validation never inserts keys.
 * Each add method validates one element before appending it, and the remove and clear methods work
 * on the same lists.
 */
#include "controllers/radio/Ppp.h"

#include <cstdint>
#include <vector>

#include "controllers/radio/PppKeys.h"
#include "core/JsonNumbers.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

using namespace PppKeys;

namespace {

// Every free-text member shares the model's general string length limit.
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;

// Inclusive bounds passed to checkRange; MTU_MIN and MTU_MAX serve both the MTU and the MRU.
const unsigned IDLE_TIMEOUT_MIN = 30;
const unsigned IDLE_TIMEOUT_MAX = 86400;
const unsigned MTU_MIN = 128;
const unsigned MTU_MAX = 16384;
const unsigned NETREG_TIMEOUT_MIN = 10;
const unsigned NETREG_TIMEOUT_MAX = 1440;
const unsigned DATA_RECV_WINDOW_MAX = 1440;
const unsigned PACKET_SIZE_MAX = 65507;

const char* const NOT_A_STRING = "must be a string";
const char* const CALLER_ID_TEXT_NOT_SET = "Caller Id text not set";

// The match is exact and case-sensitive; "PAP" and "pap" are different words here.
bool isOneOf(const std::string& value, const std::vector<std::string>& allowed) {
    for (const std::string& word : allowed) {
        if (value == word) return true;
    }
    return false;
}

// A member already checked as unsigned.
int64_t unsignedOf(const Json::Value& node, const std::string& key) {
    // Stays 0 when the member is absent.
    int64_t value = 0;
    const Json::Value* member = NRV::API::findMember(node, key);
    if (member != nullptr) NRV::API::integralValueIn(*member, 0, INT64_MAX, value);
    return value;
}

// A missing or non-string member reads as empty text, so the isOneOf checks that follow refuse it
// unless empty text is an allowed word.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Only a real JSON true counts; the string "true" or the number 1 reads as false.
bool isTrue(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isBool() && member->asBool();
}

// For example, index 2 gives "[<section>][<array>][2] " with a trailing space so the message can
// follow directly. A negative index gives no prefix.
std::string location(const std::string& section, const std::string& array, int index) {
    if (index < 0) return std::string();
    return "[" + section + "][" + array + "][" + std::to_string(index) + "] ";
}

// Returns the shared null value when the member is missing. Callers can then chain isString or
// isNull checks without copying or inserting.
const Json::Value& memberOrNull(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr ? *member : Json::Value::nullSingleton();
}

}  // namespace

// For example, key "x" with bounds 10 and 1440 gives "bad [x] property, out of range (10-1440).".
std::string pppRangeRefusal(const std::string& key, unsigned low, unsigned high) {
    return "bad [" + key + "] property, out of range (" + std::to_string(low) + "-" + std::to_string(high) + ").";
}

Ppp::Ppp() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

Ppp::Ppp(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

Ppp::~Ppp() = default;

// ---- Element checks and helpers --------------------------------------------

bool Ppp::validateStringElement(const Json::Value& element, const std::string& section, const std::string& array,
                                int index) {
    // Only the type is checked; length limits do not apply to list elements.
    if (element.isString()) return true;
    return fail(location(section, array, index) + NOT_A_STRING);
}

bool Ppp::validateWakeUpOnCallInitString(const Json::Value& element, int index) {
    return validateStringElement(element, KEY_WAKE_UP_ON_CALL, KEY_INIT_STRINGS, index);
}

bool Ppp::validateModemInitString(const Json::Value& element, int index) {
    return validateStringElement(element, KEY_MODEM, KEY_INIT_STRINGS, index);
}

bool Ppp::validateModemCommand(const Json::Value& element, int index) {
    return validateStringElement(element, KEY_MODEM, KEY_COMMANDS, index);
}

bool Ppp::validateCallerId(const Json::Value& element, int index) {
    // All three members must be strings. Whichever is missing or of another type, the message is
    // the same "Caller Id text not set".
    const bool complete = element.isObject() && memberOrNull(element, KEY_TEXT).isString() &&
                          memberOrNull(element, KEY_TYPE).isString() && memberOrNull(element, KEY_ACTION).isString();
    if (complete) return true;
    return fail(location(KEY_WAKE_UP_ON_CALL, KEY_CALLER_IDS, index) + CALLER_ID_TEXT_NOT_SET);
}

bool Ppp::addElement(const std::string& section, const std::string& array, const Json::Value& value, bool valid) {
    // The caller evaluates `valid` before this call, so a refused element has already recorded its
    // error through fail() and the list is left unchanged.
    if (!valid) return false;
    Json::Value& list = (*this)[section][array];
    // A missing list, or a member of another type, becomes an empty array before the append;
    // operator[] also creates the section when it is absent.
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    list.append(value);
    return true;
}

bool Ppp::removeElement(const std::string& section, const std::string& array, Json::ArrayIndex index) {
    // Uses findMember so that removing from a missing section or array answers false instead of
    // creating it. Any other outcome is decided by eraseArrayElement for that index.
    Json::Value* node = NRV::API::findMember(*this, section);
    Json::Value* list = node != nullptr ? NRV::API::findMember(*node, array) : nullptr;
    return list != nullptr && NRV::API::eraseArrayElement(*list, index);
}

// Creates the section if needed and leaves an empty array in place rather than removing the
// member.
void Ppp::clearElements(const std::string& section, const std::string& array) {
    (*this)[section][array] = Json::Value(Json::arrayValue);
}

bool Ppp::addWakeUpOnCallInitString(const Json::Value& value) {
    return addElement(KEY_WAKE_UP_ON_CALL, KEY_INIT_STRINGS, value, validateWakeUpOnCallInitString(value));
}

bool Ppp::addModemInitString(const Json::Value& value) {
    return addElement(KEY_MODEM, KEY_INIT_STRINGS, value, validateModemInitString(value));
}

bool Ppp::addModemCommand(const Json::Value& value) {
    return addElement(KEY_MODEM, KEY_COMMANDS, value, validateModemCommand(value));
}

bool Ppp::addCallerId(const Json::Value& value) {
    return addElement(KEY_WAKE_UP_ON_CALL, KEY_CALLER_IDS, value, validateCallerId(value));
}

bool Ppp::removeWakeUpOnCallInitString(Json::ArrayIndex index) {
    return removeElement(KEY_WAKE_UP_ON_CALL, KEY_INIT_STRINGS, index);
}

bool Ppp::removeModemInitString(Json::ArrayIndex index) { return removeElement(KEY_MODEM, KEY_INIT_STRINGS, index); }

bool Ppp::removeModemCommand(Json::ArrayIndex index) { return removeElement(KEY_MODEM, KEY_COMMANDS, index); }

bool Ppp::removeCallerId(Json::ArrayIndex index) { return removeElement(KEY_WAKE_UP_ON_CALL, KEY_CALLER_IDS, index); }

void Ppp::clearWakeUpOnCallInitStrings() { clearElements(KEY_WAKE_UP_ON_CALL, KEY_INIT_STRINGS); }

void Ppp::clearModemInitStrings() { clearElements(KEY_MODEM, KEY_INIT_STRINGS); }

void Ppp::clearModemCommands() { clearElements(KEY_MODEM, KEY_COMMANDS); }

void Ppp::clearCallerIds() { clearElements(KEY_WAKE_UP_ON_CALL, KEY_CALLER_IDS); }

// ---- Validation ---------------------------------------------------------------

bool Ppp::checkRange(const Json::Value& node, const std::string& key, unsigned low, unsigned high,
                     const std::string& refusal) {
    // The type is checked first, so a value that is not unsigned reports the type error rather
    // than the range refusal.
    if (!validateUIntIn(node, key)) return false;
    const int64_t value = unsignedOf(node, key);
    // Compared as 64-bit signed values, so nothing wraps around. With the MTU bounds, 127 fails
    // while 128 and 16384 pass.
    if (value < low || value > high) return fail(refusal);
    return true;
}

bool Ppp::doValidate() {
    // Each run reports its own first failure only.
    errorText.clear();
    errorCode = 0;
    const Json::Value& data = *this;

    // Checks run from wake-up-on-call first to the advanced carrier config last. With several bad
    // members, only the earliest one in this order is reported.
    if (!validateObject(KEY_WAKE_UP_ON_CALL) || !validateWakeUpOnCall(data[KEY_WAKE_UP_ON_CALL])) return false;
    if (!validateUInt(KEY_CONNECT_TIMEOUT)) return false;
    if (!checkRange(data, KEY_IDLE_TIMEOUT, IDLE_TIMEOUT_MIN, IDLE_TIMEOUT_MAX,
                    pppRangeRefusal(KEY_IDLE_TIMEOUT, IDLE_TIMEOUT_MIN, IDLE_TIMEOUT_MAX)))
        return false;
    if (!validateBool(KEY_ENABLED) || !validateBool(KEY_DIVERSITY)) return false;
    if (!validateObject(KEY_AUTHENTICATION) || !validateAuthentication(data[KEY_AUTHENTICATION])) return false;
    if (!validateBool(KEY_DIAL_ON_DEMAND) || !validateBool(KEY_NAT) || !validateUInt(KEY_MAX_RETRIES)) return false;
    // The MRU reuses the MTU bounds, so both refusals quote (128-16384).
    if (!checkRange(data, KEY_MTU, MTU_MIN, MTU_MAX, pppRangeRefusal(KEY_MTU, MTU_MIN, MTU_MAX)) ||
        !checkRange(data, KEY_MRU, MTU_MIN, MTU_MAX, pppRangeRefusal(KEY_MRU, MTU_MIN, MTU_MAX)))
        return false;
    if (!validateObject(KEY_MODEM) || !validateModem(data[KEY_MODEM])) return false;
    if (!validateString(KEY_POWER_ON_INIT_STRING, MAX_TEXT)) return false;
    if (!validateString(KEY_PROTOCOL, MAX_TEXT)) return false;
    // The protocol is checked as a string first; only then is it matched against the two allowed
    // words.
    if (!isOneOf(textOf(data, KEY_PROTOCOL), {PROTOCOL_PPP, PROTOCOL_WWAN}))
        return fail("[" + KEY_PROTOCOL + "] must be set to " + PROTOCOL_PPP + " or " + PROTOCOL_WWAN);
    if (!validateObject(KEY_KEEP_ALIVE) || !validateKeepAlive(data[KEY_KEEP_ALIVE])) return false;
    if (!validateObject(KEY_NETREG) || !validateNetreg(data[KEY_NETREG])) return false;
    return validateObject(KEY_ADVANCED_CARRIER_CONFIG) &&
           validateAdvancedCarrierConfig(data[KEY_ADVANCED_CARRIER_CONFIG]);
}

bool Ppp::validateWakeUpOnCall(const Json::Value& node) {
    // Only the array types are checked here. Caller ID and init string elements are checked one by
    // one in addCallerId and addWakeUpOnCallInitString.
    if (!validateArrayIn(node, KEY_CALLER_IDS) || !validateArrayIn(node, KEY_INIT_STRINGS)) return false;
    for (const std::string& key : {KEY_FROM_LAN, KEY_ENABLED, KEY_ON_RING, KEY_ON_SMS, KEY_ON_CALLER_ID}) {
        if (!validateBoolIn(node, key)) return false;
    }
    if (!validateUIntIn(node, KEY_DELAY) || !validateStringIn(node, KEY_ACK_STRING, MAX_TEXT)) return false;
    // "fromLan" does not count as a trigger. When "enabled" is false, no trigger is required.
    if (isTrue(node, KEY_ENABLED) && !isTrue(node, KEY_ON_RING) && !isTrue(node, KEY_ON_SMS) &&
        !isTrue(node, KEY_ON_CALLER_ID))
        return fail("wake up on call requires [" + KEY_ON_RING + "], [" + KEY_ON_SMS + "], or [" + KEY_ON_CALLER_ID +
                    "] to be enabled");
    return true;
}

bool Ppp::validateAuthentication(const Json::Value& node) {
    // Username and password are checked only as strings within the length limit. Only the type
    // must also be one of the five listed words.
    for (const std::string& key : {KEY_USERNAME, KEY_PASSWORD, KEY_TYPE}) {
        if (!validateStringIn(node, key, MAX_TEXT)) return false;
    }
    if (!isOneOf(textOf(node, KEY_TYPE), {AUTH_NONE, AUTH_PAP, AUTH_CHAP, AUTH_PAP_CHAP, AUTH_CHAP_PAP}))
        return fail("[" + KEY_TYPE + "] must be set to " + AUTH_NONE + ", " + AUTH_PAP + ", " + AUTH_CHAP + ", " +
                    AUTH_PAP_CHAP + ", or " + AUTH_CHAP_PAP);
    return true;
}

bool Ppp::validateModem(const Json::Value& node) {
    if (!validateStringIn(node, KEY_CONNECT_STRING, MAX_TEXT) || !validateStringIn(node, KEY_APN_STRING, MAX_TEXT))
        return false;
    // The context IP mode gets no separate string check; a missing or non-string mode reads as
    // empty text here.
    if (!isOneOf(textOf(node, KEY_CONTEXT_IP_MODE),
                 {CONTEXT_IP_AUTO, CONTEXT_IP_IP, CONTEXT_IP_IPV4V6, CONTEXT_IP_IPV6}))
        return fail("[" + KEY_CONTEXT_IP_MODE + "] must be set to " + CONTEXT_IP_AUTO + ", " + CONTEXT_IP_IP + ", " +
                    CONTEXT_IP_IPV4V6 + ", or " + CONTEXT_IP_IPV6);
    if (!validateUIntIn(node, KEY_BAUD_RATE) || !validateArrayIn(node, KEY_INIT_STRINGS) ||
        !validateArrayIn(node, KEY_COMMANDS))
        return false;
    const Json::Value& commands = node[KEY_COMMANDS];
    // The first non-string command stops the loop. A number at position 2, for example, yields
    // "[<modem>][<commands>][2] must be a string".
    for (Json::ArrayIndex i = 0; i < commands.size(); ++i) {
        if (!validateModemCommand(commands[i], static_cast<int>(i))) return false;
    }
    if (!validateStringIn(node, KEY_DIAL_NUMBER, MAX_TEXT) || !validateStringIn(node, KEY_DIAL_PREFIX, MAX_TEXT))
        return false;
    // The SIM PIN is optional.
    if (NRV::API::findMember(node, KEY_SIM_PIN) != nullptr && !validateStringIn(node, KEY_SIM_PIN, MAX_TEXT))
        return false;
    return true;
}

bool Ppp::validateKeepAlive(const Json::Value& node) {
    // An address, a domain name, or nothing (also when the member is absent).
    const bool hostnameValid = validateIpAddressIn(node, KEY_HOSTNAME) || validateDomainNameIn(node, KEY_HOSTNAME) ||
                               memberOrNull(node, KEY_HOSTNAME).isNull() ||
                               (memberOrNull(node, KEY_HOSTNAME).isString() && textOf(node, KEY_HOSTNAME).empty());
    // When the host is refused, the text left by the failed address and domain checks is what the
    // caller sees.
    if (!hostnameValid) return false;
    // The address check may have failed on the way to a domain name.
    errorText.clear();
    errorCode = 0;
    if (!validateBoolIn(node, KEY_ENABLED) || !validateUIntIn(node, KEY_ICMP_COUNT) ||
        !validateUIntIn(node, KEY_PING_INTERVAL) || !validateStringIn(node, KEY_TYPE, MAX_TEXT) ||
        !validateUIntIn(node, KEY_TCP_PORT))
        return false;
    // Taken before validateObjectIn. If the member is not an object, that check fails first, so
    // dataRecv is only read when it is an object.
    const Json::Value& dataRecv = memberOrNull(node, KEY_DATA_RECV);
    // The window may be 0 through 1440; 1441 gives the fixed "Data Receive Window" refusal.
    if (!validateObjectIn(node, KEY_DATA_RECV) || !validateBoolIn(dataRecv, KEY_ENABLED) ||
        !checkRange(dataRecv, KEY_WINDOW, 0, DATA_RECV_WINDOW_MAX,
                    "Keep Alive Data Receive Window must be in range [0-1440]."))
        return false;
    const Json::Value& radioReboot = memberOrNull(node, KEY_RADIO_REBOOT);
    if (!validateObjectIn(node, KEY_RADIO_REBOOT) || !validateBoolIn(radioReboot, KEY_ENABLED)) return false;
    // The packet size bound is inclusive: 65507 passes and 65508 fails.
    return checkRange(node, KEY_PACKET_SIZE, 0, PACKET_SIZE_MAX,
                      "Keep Alive Data ICMP packet size must be in range [0-65507].");
}

bool Ppp::validateNetreg(const Json::Value& node) {
    if (!validateBoolIn(node, KEY_ENABLED)) return false;
    // The timeout must lie between 10 and 1440 inclusive; 9 is refused with "(10-1440)".
    return checkRange(node, KEY_TIMEOUT, NETREG_TIMEOUT_MIN, NETREG_TIMEOUT_MAX,
                      pppRangeRefusal(KEY_TIMEOUT, NETREG_TIMEOUT_MIN, NETREG_TIMEOUT_MAX));
}

bool Ppp::validateAdvancedCarrierConfig(const Json::Value& node) {
    if (!validateBoolIn(node, KEY_ENABLED)) return false;
    // When disabled, the filter and UE mode are not examined at all, so stale values in them are
    // kept as they are.
    if (!isTrue(node, KEY_ENABLED)) return true;
    if (!validateStringIn(node, KEY_MCC_MNC_FILTER, MAX_TEXT)) return false;
    const std::string filter = textOf(node, KEY_MCC_MNC_FILTER);
    // The filter must be numeric with 5 or 6 characters. "12345" and "123456" pass, while "1234"
    // and "1234567" fail.
    if (!NRV::API::isNumeric(filter) || filter.size() < 5 || filter.size() > 6)
        return fail("[" + KEY_MCC_MNC_FILTER + "] must contain a 5-6 digit number");
    if (!validateStringIn(node, KEY_UE_MODE_OF_OPERATION, MAX_TEXT)) return false;
    // The UE mode must match one of the five words exactly.
    if (!isOneOf(textOf(node, KEY_UE_MODE_OF_OPERATION),
                 {UE_MODE_AUTO, UE_MODE_CSPS_1, UE_MODE_CSPS_2, UE_MODE_PS_1, UE_MODE_PS_2}))
        return fail("[" + KEY_UE_MODE_OF_OPERATION + "] must be set to " + UE_MODE_AUTO + ", " + UE_MODE_CSPS_1 + ", " +
                    UE_MODE_CSPS_2 + ", " + UE_MODE_PS_1 + ", or " + UE_MODE_PS_2);
    return true;
}

}  // namespace GWX
}  // namespace NRV
