/*
 * Defines the "sms" settings model: the collection's keys, defaults with the password texts filled
 * in, a reader for stored limits, and validation. doValidate checks the top-level types and then
 * runs validateCommands. validateCommands checks every command switch, sets
 * "smsCommands"."enabled" from them, and checks the password and whitelist objects. The password
 * texts come from running "cellctl --imei": the last six characters become defaultText, and text
 * takes customText or defaultText.
 */
#include "controllers/radio/SmsSettings.h"

#include <algorithm>

#include <nrv/System.h>

#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

namespace SmsKeys {
const char* const ENABLED = "enabled";
const char* const SENT_LIMIT = "sentLimit";
const char* const RECEIVED_LIMIT = "receivedLimit";
const char* const RESEND_LIMIT = "resendLimit";
const char* const SMS_COMMANDS = "smsCommands";
const char* const PASSWORD = "password";
const char* const WHITELIST = "whitelist";
}  // namespace SmsKeys

using namespace SmsKeys;

namespace {

const char* const MODEL_NAME = "sms";
const char* const COLLECTION = "sms";
const char* const KEY_USE_CUSTOM = "useCustomPassword";
const char* const KEY_CUSTOM_TEXT = "customText";
const char* const KEY_DEFAULT_TEXT = "defaultText";
const char* const KEY_TEXT = "text";
const char* const KEY_NUMBERS = "numbers";
const uint32_t MAX_TEXT = 250;
// The default password is this tail of the IMEI.
const std::size_t DEFAULT_PASSWORD_LENGTH = 6;
// A custom password needs more characters than this.
const std::size_t MIN_CUSTOM_PASSWORD = 5;

// Each must be a bool, and any one set true turns the commands' master switch on.
const char* const COMMAND_SWITCHES[] = {
    "rebootEnabled",  "checkinEnabled",        "rmEnabled",     "setCellularEnabled", "apnEnabled",
    "cellularStatusEnabled", "radioEnabled",   "ethernetEnabled", "wanStatusEnabled", "wifiEnabled",
    "pingEnabled",    "serialEnabled",         "geopositionEnabled", "lnsRestartEnabled", "wanIpsEnabled"};

// An absent, non-bool or false member gives false.
bool isTrue(const Json::Value& node, const char* key) {
    return node.isObject() && node[key].isBool() && node[key].asBool();
}

}  // namespace

SMS::SMS() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

SMS::SMS(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

SMS::~SMS() = default;

Json::Value SMS::getDefaults() {
    Json::Value defaults = Database::getDefaultCollection(COLLECTION);
    applyPasswordTexts(defaults);
    return defaults;
}

void SMS::applyPasswordTexts(Json::Value& settings) {
    if (!settings.isObject() || !settings[SMS_COMMANDS].isObject()) return;
    Json::Value& password = settings[SMS_COMMANDS][PASSWORD];
    if (!password.isObject()) return;
    std::string imei;
    const int status = NRV::System::execute("cellctl", {"--imei"}, imei);
    // The tool ends its answer with a line break, which is no part of it.
    while (!imei.empty() && (imei.back() == '\n' || imei.back() == '\r')) imei.pop_back();
    // The IMEI must be longer than six characters; on a tool failure or a short answer the stored
    // defaultText stays as it was.
    if (status == 0 && imei.size() > DEFAULT_PASSWORD_LENGTH) {
        password[KEY_DEFAULT_TEXT] = imei.substr(imei.size() - DEFAULT_PASSWORD_LENGTH);
    }
    // customText is used only when useCustomPassword is a bool set true.
    password[KEY_TEXT] = isTrue(password, KEY_USE_CUSTOM) ? password[KEY_CUSTOM_TEXT] : password[KEY_DEFAULT_TEXT];
}

bool SMS::anyCommandEnabled(const Json::Value& commands) {
    return std::any_of(std::begin(COMMAND_SWITCHES), std::end(COMMAND_SWITCHES),
                       [&](const char* key) { return isTrue(commands, key); });
}

uint32_t SMS::storedLimit(const std::string& key) {
    const Json::Value& value = Database::instance().get(std::string(COLLECTION) + "/" + key, Json::Value());
    // Read straight from the stored database; negative values and values too big for uint32 give
    // 0.
    return value.isUInt() ? value.asUInt() : 0;
}

bool SMS::doValidate() {
    if (!validateBool(ENABLED) || !validateUInt(SENT_LIMIT) || !validateUInt(RECEIVED_LIMIT) ||
        !validateUInt(RESEND_LIMIT) || !validateObject(SMS_COMMANDS)) {
        return false;
    }
    // Passed as a mutable reference so that validateCommands can rewrite the master switch in the
    // model's own data.
    return validateCommands((*this)[SMS_COMMANDS]);
}

bool SMS::validateCommands(Json::Value& commands) {
    if (!validateBoolIn(commands, ENABLED)) return false;
    for (const char* key : COMMAND_SWITCHES) {
        if (!validateBoolIn(commands, key)) return false;
    }
    // The master switch follows the switches.
    commands[ENABLED] = anyCommandEnabled(commands);

    if (!validateObjectIn(commands, PASSWORD)) return false;
    const Json::Value& password = commands[PASSWORD];
    if (!validateBoolIn(password, ENABLED) || !validateBoolIn(password, KEY_USE_CUSTOM) ||
        !validateStringIn(password, KEY_CUSTOM_TEXT, MAX_TEXT)) {
        return false;
    }
    if (!validateObjectIn(commands, WHITELIST)) return false;
    const Json::Value& whitelist = commands[WHITELIST];
    if (!validateBoolIn(whitelist, ENABLED) || !validateArrayIn(whitelist, KEY_NUMBERS)) return false;
    for (Json::ArrayIndex index = 0; index < whitelist[KEY_NUMBERS].size(); ++index) {
        if (!whitelist[KEY_NUMBERS][index].isString()) {
            return fail("[" + std::string(WHITELIST) + "][" + KEY_NUMBERS + "][" + std::to_string(index) +
                        "] must be a string");
        }
    }
    // Checked after the master switch is recomputed, so turning on one command while both password
    // and whitelist are off is refused.
    if (commands[ENABLED].asBool() && !isTrue(password, ENABLED) && !isTrue(whitelist, ENABLED)) {
        return fail("Password or Whitelist must be enabled.");
    }
    if (isTrue(password, ENABLED) && isTrue(password, KEY_USE_CUSTOM)) {
        const std::string custom = password[KEY_CUSTOM_TEXT].asString();
        // For example, "abcde" (5 characters) is refused and "abcdef" passes; any space is
        // refused. This applies only when both the password and its custom text are on.
        if (custom.size() <= MIN_CUSTOM_PASSWORD || custom.find(' ') != std::string::npos) {
            return fail("Invalid Password.");
        }
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
