/*
 * Checks and stores five maintenance setting groups, each a model over one object collection, and
 * the controllers that serve them. Each doValidate walks its members in a fixed order and stops at
 * the first failing check, whose text becomes the model's error. AutoReboot also writes its TIMER
 * hours into a key-value legacy file. AutoRebootController fills in a missing minute before the
 * shared edit runs. RemoteManagement checks a nested check-in schedule, and its controller runs
 * its own migration so that the data dumped in its log lines is masked first.
 */
#include "controllers/system/MaintenanceSettings.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/ConfigFile.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

const char* const AutoReboot::LEGACY_FILE = "inet_config";
const char* const AutoReboot::LEGACY_KEY = "soft-reboot";
const char* const RemoteManagement::SECRET_KEYS[3] = {"accountKey", "machineApiSecret", "machineApiAuthToken"};

namespace {

const char* const KEY_MODE = "mode";
const char* const KEY_HOUR = "hour";
const char* const KEY_MINUTE = "minute";
const char* const MODE_DISABLED = "DISABLED";
const char* const MODE_TIME = "TIME";
const char* const MODE_TIMER = "TIMER";

const char* const KEY_ACCOUNT_KEY = "accountKey";
const unsigned MAX_ACCOUNT_KEY_LENGTH = 36;
const char* const KEY_GPS_DATA_INTERVAL = "gpsDataInterval";
const char* const KEY_QUERY_SERVER_INTERVAL = "queryServerInterval";
const char* const KEY_CHECK_IN_DATE_TIME = "checkInDateTime";

const char* const KEY_SINGLE_DATE = "singleDate";
const char* const KEY_SINGLE_TIME = "singleTime";
const char* const KEY_CUSTOM_TIME = "customTime";
const char* const KEY_DAILY_TIME = "dailyTime";
const char* const KEY_REPEATABLE_MODE = "repeatableMode";
const char* const KEY_CUSTOM_DAYS = "customDays";
// Any date makes a time of day checkable as a date and time.
const char* const ANY_DATE = "01/01/1970 ";

// Written over each secret member that masked() finds; its length says nothing about the secret's
// length.
const char* const MASK = "********";

// Shared builder for the five models. The first argument is the model name, which each controller
// below passes as its second argument.
Model::Builder storedCollection(const char* name, const char* collection) {
    return Model::Builder(name, collection).resolveDefaults();
}

// Each key a boolean, in order.
bool validateBools(Model& model, std::initializer_list<const char*> keys) {
    // Stops at the first key that fails, so the error names that key and later keys go unchecked.
    for (const char* key : keys)
        if (!model.validateBool(key)) return false;
    return true;
}

// Works like validateBools, for strings up to MAX_STRING_LENGTH; the first failure ends the walk.
bool validateStrings(Model& model, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (!model.validateString(key, Model::MAX_STRING_LENGTH)) return false;
    return true;
}

// A missing member gives the shared null value, so asString() on it yields an empty string and
// callers need no pointer check.
const Json::Value& member(const Json::Value& node, const char* key) {
    const Json::Value* found = NRV::API::findMember(node, key);
    return found != nullptr ? *found : Json::Value::nullSingleton();
}

}  // namespace

// ---- Automatic reboot --------------------------------------------------------

AutoReboot::AutoReboot() : Model(storedCollection("autoReboot", "autoReboot")) {}
AutoReboot::~AutoReboot() = default;

// Mode is checked first because hour and minute mean different things per mode. Example: TIME with
// 23:59 passes and with 24:00 fails; TIMER with hour 6 passes and with hour 0 fails, its minute
// only needing to be an unsigned integer; DISABLED takes any unsigned hour and minute.
bool AutoReboot::doValidate() {
    if (!validateString(KEY_MODE, MAX_STRING_LENGTH)) return false;
    const std::string mode = member(*this, KEY_MODE).asString();
    if (mode != MODE_DISABLED && mode != MODE_TIME && mode != MODE_TIMER)
        return fail("[mode] must be DISABLED, TIME, or TIMER");
    if (!validateUInt(KEY_HOUR) || !validateUInt(KEY_MINUTE)) return false;
    const unsigned hour = numberFromValue(member(*this, KEY_HOUR));
    const unsigned minute = numberFromValue(member(*this, KEY_MINUTE));
    if (mode == MODE_TIME) {
        if (hour > 23)
            return fail("when [mode] = [TIME], [hour] represents the hour of day to reboot and must be from 0 to 23");
        if (minute > 59)
            return fail("when [mode] = [TIME], [minute] represents the minutes to reboot and must be from 0 to 59");
    } else if (mode == MODE_TIMER && hour == 0) {
        return fail("when [mode] = [TIMER], [hour] must be a value greater than zero");
    }
    return true;
}

// Example: TIMER with hour 6 writes soft-reboot=6; TIME or DISABLED write 0 whatever the hour. A
// failed save is only logged.
bool AutoReboot::doGenerateLegacyConfigs() {
    ConfigFile file;
    file.load(getRuntimeConfigDir() + LEGACY_FILE, ConfigFile::KEY_VALUE);
    // A missing or non-string mode counts as not TIMER, so the key is written as 0.
    const bool timer = member(*this, KEY_MODE).isString() && member(*this, KEY_MODE).asString() == MODE_TIMER;
    const Json::UInt hours = timer ? numberFromValue(member(*this, KEY_HOUR)) : 0;
    file[LEGACY_KEY] = hours;
    if (!file.save()) NRV_LOG_WARNING("[AUTOREBOOT] Unable to write [%s]", file.getPath().c_str());
    return true;
}

// ---- Remote management -------------------------------------------------------

RemoteManagement::RemoteManagement() : Model(storedCollection("remoteManagement", "remoteManagement")) {}
RemoteManagement::~RemoteManagement() = default;

unsigned RemoteManagement::getGpsDataInterval() { return interval(KEY_GPS_DATA_INTERVAL); }
unsigned RemoteManagement::getQueryServerInterval() { return interval(KEY_QUERY_SERVER_INTERVAL); }

// Example: a stored 300 returns 300; a stored string fails validateUInt and returns 10.
unsigned RemoteManagement::interval(const char* key) {
    if (!validateUInt(key)) return DEFAULT_INTERVAL;
    return numberFromValue(member(*this, key));
}

// Only members already present are replaced, so the copy gains no keys, and a non-object comes
// back unchanged. Example: {"accountKey":"k","serverName":"s"} becomes
// {"accountKey":"********","serverName":"s"}.
Json::Value RemoteManagement::masked(const Json::Value& data) {
    Json::Value copy = data;
    if (!copy.isObject()) return copy;
    for (const char* key : SECRET_KEYS)
        if (copy.isMember(key)) copy[key] = MASK;
    return copy;
}

bool RemoteManagement::doValidate() {
    if (!validateBools(*this, {"allowFirmwareUpgrade", "allowRadioFirmwareUpgrade"})) return false;
    if (!validateString(KEY_ACCOUNT_KEY, MAX_ACCOUNT_KEY_LENGTH)) return false;
    if (!validateIpOrDomain("serverName")) return false;
    if (!validateBools(*this, {"enabled", "intervalsEnabled", "sslEnabled"})) return false;

    if (!validateUInt(KEY_GPS_DATA_INTERVAL)) return false;
    const unsigned gpsInterval = numberFromValue(member(*this, KEY_GPS_DATA_INTERVAL));
    // 0 is accepted as its own case, so only 1 to 9 fail: 0 and 10 pass, 5 fails.
    if (gpsInterval > 0 && gpsInterval < DEFAULT_INTERVAL) {
        NRV_LOG_ERROR("Remote Management: GPS interval of %u seconds is invalid", gpsInterval);
        return fail("[gpsDataInterval] must be 0 or at least 10");
    }
    if (!validateUInt(KEY_QUERY_SERVER_INTERVAL)) return false;
    const unsigned queryInterval = numberFromValue(member(*this, KEY_QUERY_SERVER_INTERVAL));
    // Unlike the GPS interval, 0 is refused here: anything below 10 fails.
    if (queryInterval < DEFAULT_INTERVAL) {
        NRV_LOG_ERROR("Remote Management: check-in interval of %u seconds is invalid", queryInterval);
        return fail("[queryServerInterval] must be at least 10");
    }

    if (!validateBools(*this, {"allowConfigurationUpgrade", "allowConfigurationUpload"})) return false;
    if (!validateUInt("serverPort")) return false;
    if (!validateBool("syncWithDialOnDemand")) return false;
    if (!validateObject(KEY_CHECK_IN_DATE_TIME)) return false;
    if (!validateSchedule(member(*this, KEY_CHECK_IN_DATE_TIME))) return false;
    return validateStrings(*this, {"machineApiAuthToken", "machineApiSecret"});
}

// Checks the member types first, then their values. Single date and time must both be set or both
// be empty. Custom and daily times are checked only when non-empty, and custom days only when the
// array has entries. The repeatable mode must be DAILY or CUSTOM even when repeatable is false.
bool RemoteManagement::validateSchedule(const Json::Value& schedule) {
    if (!validateBoolIn(schedule, "single") || !validateBoolIn(schedule, "repeatable") ||
        !validateStringIn(schedule, KEY_REPEATABLE_MODE, MAX_STRING_LENGTH) ||
        !validateArrayIn(schedule, KEY_CUSTOM_DAYS))
        return false;
    for (const char* key : {KEY_CUSTOM_TIME, KEY_SINGLE_DATE, KEY_SINGLE_TIME, KEY_DAILY_TIME})
        if (!validateStringIn(schedule, key, MAX_STRING_LENGTH)) return false;

    const std::string singleDate = member(schedule, KEY_SINGLE_DATE).asString();
    const std::string singleTime = member(schedule, KEY_SINGLE_TIME).asString();
    // Example: a date with an empty time reports "Invalid single time.", naming the part that is
    // missing.
    if (!singleDate.empty() && !singleTime.empty()) {
        if (!NRV::API::isValidDateTime(singleDate + " " + singleTime)) return fail("Invalid single datetime.");
    } else if (!singleDate.empty()) {
        return fail("Invalid single time.");
    } else if (!singleTime.empty()) {
        return fail("Invalid single date.");
    }
    const std::string customTime = member(schedule, KEY_CUSTOM_TIME).asString();
    // With ANY_DATE in front, "23:30" is checked as "01/01/1970 23:30".
    if (!customTime.empty() && !NRV::API::isValidDateTime(ANY_DATE + customTime))
        return fail("Invalid custom time.");
    const std::string dailyTime = member(schedule, KEY_DAILY_TIME).asString();
    if (!dailyTime.empty() && !NRV::API::isValidDateTime(ANY_DATE + dailyTime)) return fail("Invalid daily time.");
    const std::string repeatableMode = member(schedule, KEY_REPEATABLE_MODE).asString();
    // An empty or missing mode fails as well, so every schedule must name one.
    if (repeatableMode != "DAILY" && repeatableMode != "CUSTOM") return fail("Invalid repeatable mode.");
    for (const Json::Value& day : member(schedule, KEY_CUSTOM_DAYS)) {
        // Days are taken as integers; what cannot be one is no day.
        const bool integral = (day.isNumeric() || day.isBool()) && day.isConvertibleTo(Json::intValue);
        // Examples: 3 and 3.0 give 3 and pass; true gives 1 and passes; "3" or null give 0 and
        // fail; 8 fails the range.
        const int number = integral ? day.asInt() : 0;
        if (number < 1 || number > 7) return fail("Invalid custom days.");
    }
    return true;
}

// ---- Reset button, save and restore, call home -------------------------------

ResetButton::ResetButton() : Model(storedCollection("resetButton", "resetButton")) {}
ResetButton::~ResetButton() = default;
bool ResetButton::doValidate() { return validateBools(*this, {"resetToFactoryDefault", "resetToUserDefinedDefault"}); }

SaveAndRestore::SaveAndRestore() : Model(storedCollection("saveAndRestore", "saveAndRestore")) {}
SaveAndRestore::~SaveAndRestore() = default;
bool SaveAndRestore::doValidate() { return validateBools(*this, {"exportPayloadManagement"}); }

// The model name "callhome" differs in case from the collection "callHome"; CallHomeController
// passes "callhome" as its model name.
CallHome::CallHome() : Model(storedCollection("callhome", "callHome")) {}
CallHome::~CallHome() = default;
bool CallHome::doValidate() { return validateBools(*this, {"enabled"}); }

// ---- Controllers ---------------------------------------------------------------

AutoRebootController::AutoRebootController() : Controller(Builder("autoReboot", "autoReboot").build()) {}
AutoRebootController::~AutoRebootController() = default;

bool AutoRebootController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // Example: {"hour":4} is passed on as {"hour":4,"minute":0}; {"minute":5},
    // {"hour":4,"minute":5} and non-objects pass unchanged. The added minute goes into a copy, so
    // the caller's data is not altered.
    if (data.isObject() && data.isMember(KEY_HOUR) && !data.isMember(KEY_MINUTE)) {
        Json::Value completed = data;
        completed[KEY_MINUTE] = 0;
        return Controller::doEdit(path, completed, request);
    }
    return Controller::doEdit(path, data, request);
}

RemoteManagementController::RemoteManagementController()
    : Controller(Builder("remoteManagement", "remoteManagement").build()) {}
RemoteManagementController::~RemoteManagementController() = default;

// Merges this collection's part of the delta into the stored collection through a model. The
// result is written back only when it validates or carries a version above the supported one.
// False is returned only when the model cannot be made or when the destination is neither an
// object nor null.
bool RemoteManagementController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // AutoPtr owns the model and frees it on every return.
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] does not exist.  Skipping migration.", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[CONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection.c_str());
        return true;
    }
    // A null destination is allowed: operator[] below turns it into an object that holds the
    // collection.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to migrate.", getModelName().c_str());
        return false;
    }
    Json::Value& target = destination[collection];
    // Loads the stored collection into the model; a target that was just created leaves the model
    // null before the merge.
    static_cast<Json::Value&>(*model) = target;
    int32_t code = 0;
    std::string error;
    // A failed merge is logged but not returned; the model's validity decides below whether
    // anything is written.
    if (!NRV::API::Model::mergeChecked(*model, *changes, code, error, true)) {
        NRV_LOG_WARNING("[CONTROLLER][MIGRATION] update failed applying changes from delta layer");
        NRV_LOG_WARNING("[CONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code,
                        NRV::Text::forLog(RemoteManagement::masked(*model).toStyledString()).c_str());
    }
    // A version above the supported one is written back without validation. When neither condition
    // holds, the target keeps its earlier value and the failure is logged with the secrets masked.
    if (model->getVersion() > model->getSupportedVersion() || model->isValid()) {
        target = static_cast<const Json::Value&>(*model);
        return true;
    }
    NRV_LOG_WARNING("[CONTROLLER][MIGRATION] model [%s] migration failed in collection [%s]", getModelName().c_str(),
                    collection.c_str());
    NRV_LOG_WARNING("[CONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", model->getError().c_str(), model->getErrorCode(),
                    NRV::Text::forLog(RemoteManagement::masked(*model).toStyledString()).c_str());
    return true;
}

ResetButtonController::ResetButtonController() : Controller(Builder("resetButton", "resetButton").build()) {}
ResetButtonController::~ResetButtonController() = default;

SaveAndRestoreController::SaveAndRestoreController()
    : Controller(Builder("saveAndRestore", "saveAndRestore").build()) {}
SaveAndRestoreController::~SaveAndRestoreController() = default;

CallHomeController::CallHomeController() : Controller(Builder("callHome", "callhome").build()) {}
CallHomeController::~CallHomeController() = default;

}  // namespace GWX
}  // namespace NRV
