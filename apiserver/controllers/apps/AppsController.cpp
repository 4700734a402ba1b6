/*
 * Serves the app records: adding, editing and removing them starts the application tool in the
 * background, and each status the tool is expected to pass through is written first. preAdd hands
 * the request to installApp, preEdit to updateApp and preRemove to removeApp; updateApp ends in
 * this class's doEdit, which chooses an app when its "enabled" changes and either releases the
 * others or falls back to the development app. getApp leaves its read's answer in the response, so
 * each path resets the response before giving its own answer. keepModifiedFlag and
 * restoreModifiedFlag bracket the bookkeeping edits, and postEdit and postRemove close that hold.
 */
#include "controllers/apps/AppsController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/apps/App.h"
#include "controllers/apps/AppStore.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/TextValidators.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

using namespace AppRecord;

const std::string APP_SCRIPT = "/sbin/app.py";
const std::string COMMAND_INSTALL = "install";
const std::string COMMAND_UPDATE = "update";
const std::string COMMAND_CHOOSE = "choose";
const std::string COMMAND_REMOVE = "remove";
const std::string OPTION_ID = "--appid";
const std::string OPTION_VERSION = "--appversion";
const std::string OPTION_NAME = "--appname";
const std::string OPTION_STORE = "--appstoreip";
// Starts with a space because it is appended to the finished shell line instead of being passed as
// an argument.
const std::string FLAG_ACTIVATE = " --activate";
const std::string FLAG_DEVELOPMENT = "--development";
const uint32_t MAX_LENGTH = NRV::API::Model::MAX_STRING_LENGTH;

// Only presence counts: a member holding false or null still makes this true.
bool hasParameter(const Json::Value& request, const std::string& name) {
    return API::findMember(request, name) != nullptr;
}

// A member holding the text "true" or the number 1 makes neither this nor isFalse true, and so
// does a missing member.
bool isTrue(const Json::Value& record, const std::string& key) {
    const Json::Value* value = API::findMember(record, key);
    return value != nullptr && value->isBool() && value->asBool();
}

bool isFalse(const Json::Value& record, const std::string& key) {
    const Json::Value* value = API::findMember(record, key);
    return value != nullptr && value->isBool() && !value->asBool();
}

// A member's text form: texts as they are, numbers and booleans written
// out, anything else (null, arrays, objects) empty.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* value = API::findMember(node, key);
    if (value == nullptr || value->isNull() || value->isArray() || value->isObject()) return std::string();
    return value->asString();
}

// The check's code and error are dropped; only pass or fail is kept.
bool isShortString(const Json::Value& node, const std::string& key) {
    int32_t code = 0;
    std::string error;
    return API::checkString(node, key, MAX_LENGTH, code, error);
}

// An id is also a folder name under the install folder: it must not lead
// out of it.
bool isPlainName(const std::string& id) {
    // For example "apps-1" and "..x" pass, while "a/b", "..", "" and a name holding a tab or
    // newline fail.
    if (id.empty() || id == "." || id == "..") return false;
    for (const char c : id) {
        // The unsigned cast keeps bytes from 0x80 up, such as UTF-8 letters, from counting as
        // control characters.
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    return true;
}

}  // namespace

AppsController::AppsController() : Controller(COLLECTION, MODEL, false) {}

AppsController::~AppsController() = default;

// ---- Helpers ------------------------------------------------------------------

Json::Value AppsController::getApp(const std::string& id) {
    if (id.empty()) {
        NRV_LOG_ERROR("Empty app_id provided to getApp");
        return Json::Value();
    }
    // A failed read gives null; a found record is the read's result, and the read's answer stays
    // in the response.
    if (!doGet(COLLECTION + "/" + id, Json::Value(Json::objectValue))) return Json::Value();
    return response.getResult();
}

bool AppsController::resolveAppId(const std::string& path, const Json::Value& data, std::string& id) {
    int32_t code = 0;
    std::string error;
    // The data's own "_id" wins; the error and code of its check are kept for the answer in case
    // the path fails too.
    if (API::checkString(data, KEY_ID, MAX_LENGTH, code, error)) {
        id = data[KEY_ID].asString();
        return true;
    }
    AutoPtr<NRV::API::Model> model(createModel());
    std::string selector;
    // Falls back to the path's element selector, which may be a stored "_id" or a decimal
    // position, so callers re-read the record when they need the real id.
    if (model && model->resolveIndexedElementPath(path, selector)) {
        id = selector;
        return true;
    }
    response.setError(error, code);
    NRV_LOG_DEBUG("[APPCTRL] Unable to get app id [code:%i] [%s]", code, NRV::Text::forLog(path).c_str());
    return false;
}

bool AppsController::isAppInstalled(const std::string& id) {
    // The name is checked before it is joined to the install folder, so an id such as ".." or
    // "a/b" reads as not installed without touching the file system.
    return isPlainName(id) && NRV::System::fileExists(Paths::map(INSTALL_FOLDER + id));
}

std::string AppsController::getAppPath(const Json::Value& record) {
    // A record without a text "_id" gives the collection path with an empty last part.
    return COLLECTION + "/" + textOf(record, KEY_ID);
}

void AppsController::keepModifiedFlag() {
    // Remembers whether the configuration was already modified before this controller's own edits.
    m_keptModified = Database::instance().isModified();
    m_holdTaken = true;
}

void AppsController::restoreModifiedFlag() {
    // Marks the configuration clean again only if it was clean when the hold was taken; a second
    // call without a new hold does nothing.
    if (m_holdTaken && !m_keptModified) Database::instance().setModified(false);
    m_holdTaken = false;
}

void AppsController::saveDatabase() {
    // A failed save is only logged; callers still answer success.
    if (!Database::instance().save()) NRV_LOG_ERROR("[APPCTRL] Unable to save the configuration");
}

std::string AppsController::appScriptLine(const std::string& command, const std::vector<Option>& options,
                                          bool activate) {
    // The command word comes first, then each option's name and value in order: for "remove" with
    // {"--appid","x"} the tool gets remove --appid x.
    std::vector<std::string> arguments{command};
    for (const Option& option : options) {
        arguments.push_back(option.first);
        arguments.push_back(option.second);
    }
    // The trailing " &" puts the tool in the background, so runCommand returns before the tool's
    // work is done.
    return NRV::System::shellCommand(APP_SCRIPT, arguments) + (activate ? FLAG_ACTIVATE : std::string()) + " &";
}

int AppsController::runCommand(const std::string& line) { return NRV::System::runShell(line); }

std::string AppsController::getAppStoreHost() { return AppStore().getAppStoreHost(); }

bool AppsController::isSupported(const std::string&, const Json::Value&) {
    // The path and the request are ignored: the device capability alone decides.
    return System().hasCapability(SystemRecord::CAPABILITY_NODE_RED);
}

// ---- Install ------------------------------------------------------------------

bool AppsController::preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // installApp leaves the final answer in the response, so its return value is not needed here.
    installApp(path, data, request);
    // The install adds the record itself.
    return false;
}

bool AppsController::installApp(const std::string&, const Json::Value& data, const Json::Value& request) {
    const std::string appStoreHost = getAppStoreHost();
    if (!isSupported(COLLECTION, request)) {
        response.setError("device does not support this feature", 401);
        return false;
    }
    // Holds the modified flag across the record's add and save below; the hold is released just
    // before the tool starts.
    keepModifiedFlag();
    // Both members must exist before their types and lengths are checked, so a missing one gets
    // its own 400 answer.
    if (API::findMember(data, KEY_ID) == nullptr || API::findMember(data, KEY_VERSION) == nullptr) {
        response.setError("Must supply [_id] and [version]", 400);
        return false;
    }
    int32_t code = 0;
    std::string error;
    if (!API::checkString(data, KEY_ID, MAX_LENGTH, code, error) ||
        !API::checkString(data, KEY_VERSION, MAX_LENGTH, code, error)) {
        response.setError(error, code);
        return false;
    }
    const std::string id = data[KEY_ID].asString();
    const std::string version = data[KEY_VERSION].asString();
    if (id.empty()) {
        response.setError("[_id] is an empty string", 400);
        return false;
    }
    if (version.empty()) {
        response.setError("[version] is an empty string", 400);
        return false;
    }
    // The id also becomes the install folder name in "path" and the tool's "--appid", which is why
    // it gets this stricter check.
    if (!isPlainName(id)) {
        response.setError("[_id] must not contain '/' or control characters, nor be '.' or '..'", 400);
        return false;
    }

    // An app that is already stored is reinstalled: its record is removed and recreated with the
    // status "UPDATING", and the tool gets the update command instead of install.
    const bool reinstall = !getApp(id).isNull();
    if (reinstall) Controller::doRemove(getAppPath(data), Json::Value());

    Json::Value record(Json::objectValue);
    record[KEY_ID] = id;
    record[KEY_VERSION] = version;
    // The record starts disabled; activation is left to the tool through the " --activate" flag
    // when the request's "enabled" is the boolean true.
    record[KEY_ENABLED] = false;
    record[KEY_STATUS] = reinstall ? STATUS_UPDATING : STATUS_INSTALLING;
    record[KEY_PATH] = INSTALL_FOLDER + id;
    // "name" is copied only when it is a text within the limit; the tool still gets the name's
    // text form, which may be empty.
    if (isShortString(data, KEY_NAME)) record[KEY_NAME] = data[KEY_NAME];
    const bool activate = isTrue(data, KEY_ENABLED);

    // Clears the answers left by getApp and doRemove so that the add's outcome alone decides
    // whether to save.
    response.reset();
    response.setSuccess();
    Controller::doAdd(COLLECTION, record, request);
    if (response.isSuccess()) saveDatabase();

    const std::string line = appScriptLine(reinstall ? COMMAND_UPDATE : COMMAND_INSTALL,
                                           {{OPTION_ID, id},
                                            {OPTION_VERSION, API::urlDecode(version)},
                                            {OPTION_NAME, textOf(data, KEY_NAME)},
                                            {OPTION_STORE, appStoreHost}},
                                           activate);
    NRV_LOG_DEBUG("installing app [%s]", NRV::Text::forLog(line).c_str());
    // Released after the save and before the tool runs, so a configuration that was clean before
    // the install is marked clean again.
    restoreModifiedFlag();
    const int status = runCommand(line);
    response.reset();
    // A failure leaves the stored record in place with its "INSTALLING" or "UPDATING" status.
    if (status != 0) {
        response.setError("Failed to install app", 500);
        return false;
    }
    response.setSuccess();
    return true;
}

// ---- Update and edit ------------------------------------------------------------

bool AppsController::preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return updateApp(path, data, request);
}

bool AppsController::updateApp(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (!isSupported(path, request)) {
        response.setError("device does not support this feature", 401);
        return false;
    }
    keepModifiedFlag();
    std::string id;
    if (!resolveAppId(path, data, id)) return false;

    const Json::Value stored = getApp(id);
    if (stored.isNull()) {
        // Unknown app: the edit installs it, as the caller's add would.
        const Json::Value* session = API::findMember(request, "session");
        // The caller's role comes from the request's "session" member; without one, an empty
        // session is used.
        const NRV::API::Session caller(session != nullptr ? *session : Json::Value(Json::objectValue));
        add(caller.getRole(), path, data, request);
        // The answer is whatever the add left in the response.
        return false;
    }

    // A position in the path stands for the record's own id.
    if (isShortString(stored, KEY_ID)) id = stored[KEY_ID].asString();
    // A missing, non-text or too long "version" counts as no new version.
    const std::string newVersion = isShortString(data, KEY_VERSION) ? data[KEY_VERSION].asString() : std::string();
    // Without a new version, or with the one already stored, the edit answers success and returns
    // true, unlike the update path below.
    if (newVersion.empty() || newVersion == textOf(stored, KEY_VERSION)) {
        response.reset();
        response.setSuccess();
        return true;
    }

    // Only the id and the version go to the tool: no name, no store host and no activation.
    const std::string line = appScriptLine(COMMAND_UPDATE, {{OPTION_ID, id}, {OPTION_VERSION, newVersion}});
    NRV_LOG_DEBUG("[APPCTRL] updating app [%s]", NRV::Text::forLog(line).c_str());
    // When the tool cannot be started, the record keeps its old version and status.
    if (runCommand(line) != 0) {
        response.reset();
        response.setError("Failed to install app", 500);
        return false;
    }
    // The request's data is applied with the status forced to "UPDATING" and the checked version.
    Json::Value updated = data;
    updated[KEY_STATUS] = STATUS_UPDATING;
    updated[KEY_VERSION] = newVersion;
    // Calls this class's doEdit, so a change of "enabled" in the data also chooses or releases the
    // app; its answer is overwritten by the success answer below.
    doEdit(path, updated, request);
    saveDatabase();
    response.reset();
    response.setSuccess();
    // False, as in preAdd, because the edit has already been done here.
    return false;
}

bool AppsController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    std::string id;
    // The "App id is missing" answer replaces the one resolveAppId set.
    if (!resolveAppId(path, data, id)) {
        response.setError("App id is missing", 400);
        return false;
    }
    // A position in the path stands for the record's own id, which names
    // its folder and goes to the tool.
    const Json::Value named = getApp(id);
    if (isShortString(named, KEY_ID)) id = named[KEY_ID].asString();
    // Checked before the record is read, so a record whose folder is gone cannot be edited, not
    // even to disable it.
    if (!isAppInstalled(id)) {
        response.setError("Failed to start the app. The app files are missing or corrupted.", 400);
        return false;
    }
    // The record before the edit, kept for the comparison of "enabled" and for a revert.
    const Json::Value oldRecord = getApp(id);
    if (oldRecord.isNull()) {
        response.setError("App not found", 404);
        return false;
    }
    if (!Controller::doEdit(path, data, request)) return false;
    Json::Value newRecord = getApp(id);
    if (newRecord.isNull()) {
        response.setError("App not found", 404);
        return false;
    }

    // memberOrNull makes a missing "enabled" compare as null, so any change counts, including one
    // from missing to false.
    if (API::memberOrNull(oldRecord, KEY_ENABLED) != API::memberOrNull(newRecord, KEY_ENABLED)) {
        std::string chosen = id;
        if (isTrue(newRecord, KEY_ENABLED)) {
            const std::string oldStatus = textOf(oldRecord, KEY_STATUS);
            // Only an app that is ready, or whose install or update is under way, may be enabled;
            // a status such as "REMOVING" gets the old record written back and the answer 406.
            if (oldStatus != STATUS_READY && oldStatus != STATUS_INSTALLING && oldStatus != STATUS_UPDATING) {
                if (!Controller::doEdit(getAppPath(oldRecord), oldRecord, request))
                    NRV_LOG_DEBUG("[APPCTRL] Unable to revert app [%s]", NRV::Text::forLog(path).c_str());
                response.setError("App not ready", 406);
                return false;
            }
            // The record is written again with "STARTING" so that this status is stored before the
            // tool is asked to choose the app.
            newRecord[KEY_STATUS] = STATUS_STARTING;
            if (!Controller::doEdit(getAppPath(oldRecord), newRecord, request)) {
                NRV_LOG_ERROR("[APPCTRL] Unable to set App STARTING");
                return false;
            }
            // Every other enabled app is released; the save is left to the step below.
            disableOtherApps(textOf(newRecord, KEY_ID), request);
        } else {
            // Disabling an app makes the development app the chosen one; if that edit fails, the
            // disabled app's own id is still passed to chooseApp.
            Json::Value development = getApp(DEVELOPMENT_ID);
            development[KEY_ENABLED] = true;
            if (Controller::doEdit(getAppPath(development), development, request)) {
                chosen = DEVELOPMENT_ID;
            } else {
                NRV_LOG_DEBUG("[APPCTRL] Unable to enable app [%s]", NRV::Text::forLog(path).c_str());
            }
        }
        saveDatabase();
        chooseApp(chosen);
    }

    // Both parameters act on presence alone; statuses are corrected before the optional save.
    if (hasParameter(request, AppsRequest::STATUSES_NEED_TO_BE_CORRECTED)) correctStatuses(request);
    if (hasParameter(request, AppsRequest::DATABASE_NEED_SAVE)) saveDatabase();
    // Whatever answers the inner edits left, a change that reaches this point answers success.
    response.reset();
    response.setSuccess();
    return true;
}

void AppsController::chooseApp(const std::string& id) {
    // The tool reports how the choice went through later requests.
    if (id == DEVELOPMENT_ID) {
        // The development app is chosen through the "--development" flag, without an id; the
        // tool's status is not checked in either branch.
        runCommand(NRV::System::shellCommand(APP_SCRIPT, {COMMAND_CHOOSE, FLAG_DEVELOPMENT}) + " &");
    } else {
        runCommand(appScriptLine(COMMAND_CHOOSE, {{OPTION_ID, id}}));
    }
}

bool AppsController::postEdit(const std::string&, const Json::Value&, const Json::Value&) {
    // Ends the hold that updateApp took, after the edit's own writes.
    restoreModifiedFlag();
    return true;
}

void AppsController::correctStatuses(const Json::Value& request) {
    const Json::Value apps = Database::instance().get(COLLECTION, Json::Value::nullSingleton());
    // Nothing happens unless the stored collection is an array.
    if (!apps.isArray()) return;
    bool written = false;
    for (const Json::Value& record : apps) {
        const std::string status = textOf(record, KEY_STATUS);
        // Only records whose "enabled" is the boolean false and whose status is not "READY",
        // "UPDATING" or "INSTALLING" change: {enabled:false, status:"STOPPING"} becomes "READY",
        // while a record without "enabled" is left alone.
        if (!isFalse(record, KEY_ENABLED) || status == STATUS_READY || status == STATUS_UPDATING ||
            status == STATUS_INSTALLING)
            continue;
        Json::Value corrected = record;
        corrected[KEY_STATUS] = STATUS_READY;
        const std::string recordPath = getAppPath(record);
        if (!Controller::doEdit(recordPath, corrected, request))
            NRV_LOG_DEBUG("[APPCTRL] Unable to update app status [%s]", recordPath.c_str());
        // Counts as written even when the edit failed, so the save still runs.
        written = true;
    }
    if (written) saveDatabase();
}

void AppsController::disableOtherApps(const std::string& id, const Json::Value& request) {
    const Json::Value apps = Database::instance().get(COLLECTION, Json::Value::nullSingleton());
    if (!apps.isArray()) return;
    for (const Json::Value& record : apps) {
        // Records not enabled with the boolean true, and the chosen app itself, are skipped.
        if (!isTrue(record, KEY_ENABLED) || textOf(record, KEY_ID) == id) continue;
        Json::Value released = record;
        released[KEY_ENABLED] = false;
        // Only "RUNNING" turns into "STOPPING"; other statuses stay as they are while "enabled"
        // becomes false.
        if (textOf(record, KEY_STATUS) == STATUS_RUNNING) released[KEY_STATUS] = STATUS_STOPPING;
        const std::string recordPath = getAppPath(record);
        if (!Controller::doEdit(recordPath, released, request))
            NRV_LOG_DEBUG("[APPCTRL] Unable to disable app [%s]", recordPath.c_str());
    }
}

// ---- Removal --------------------------------------------------------------------

bool AppsController::preRemove(const std::string& path, const Json::Value& request) {
    return removeApp(path, request);
}

bool AppsController::findAppToRemove(const std::string& path, Json::Value& record) {
    AutoPtr<NRV::API::Model> model(createModel());
    int32_t index = 0;
    // Resolves a stored "_id" to its position and takes a decimal position
    // as written; anything else names no stored element.
    if (!model || !model->resolveArrayElement(path, index)) {
        response.setError("App [" + KEY_ID + "] unidentified.  Unable to query for app to be removed", 400);
        return false;
    }
    // Reads the record by its position, so a path naming an "_id" still yields that record.
    record = getApp(std::to_string(index));
    return true;
}

bool AppsController::removeApp(const std::string& path, const Json::Value& request) {
    if (!isSupported(path, request)) {
        response.setError("device does not support this feature", 401);
        return false;
    }
    Json::Value record;
    if (!findAppToRemove(path, record)) return false;
    const Json::Value* storedId = API::findMember(record, KEY_ID);
    if (storedId == nullptr || !storedId->isString()) {
        // A position that holds no record: nothing to remove.
        response.reset();
        response.setSuccess();
        return false;
    }
    const std::string id = storedId->asString();
    // The development app is the fallback chosen app, so it cannot be removed.
    if (id == DEVELOPMENT_ID) {
        response.setError("Unable to remove 'development' app.", 400);
        return false;
    }
    // Held for the status edits below; postRemove releases it.
    keepModifiedFlag();
    // An enabled app first hands the choice to the development app; the record passed in is set to
    // enabled false, which the "REMOVING" edit below then stores.
    if (isTrue(record, KEY_ENABLED)) releaseBeforeRemoval(record, request);

    // With "removeNow" present no tool runs, and returning true leaves the deletion of the record
    // to the ordinary removal.
    if (hasParameter(request, AppsRequest::REMOVE_NOW)) {
        NRV_LOG_DEBUG("[APPCTRL] Remove app from DB: [%s]", NRV::Text::forLog(id).c_str());
        return true;
    }
    // The record stays, "REMOVING", until the tool's caller removes it for good.
    record[KEY_STATUS] = STATUS_REMOVING;
    if (!Controller::doEdit(getAppPath(record), record, request)) NRV_LOG_ERROR("[APPCTRL] Unable to set App REMOVING");
    NRV_LOG_TRACE("[APPCTRL] removing app: %s", NRV::Text::forLog(id).c_str());
    // Uses the same " &" background form, so success means only that the shell started the tool.
    const std::string line = appScriptLine(COMMAND_REMOVE, {{OPTION_ID, id}});
    NRV_LOG_DEBUG("[APPCTRL] Remove app: [%s]", NRV::Text::forLog(line).c_str());
    const int status = runCommand(line);
    response.reset();
    if (status != 0) {
        response.setError("Failed to remove app.", 500);
        return false;
    }
    saveDatabase();
    response.setSuccess();
    // False, so the record stays until a later request carries "removeNow".
    return false;
}

void AppsController::releaseBeforeRemoval(Json::Value& record, const Json::Value& request) {
    Json::Value development = getApp(DEVELOPMENT_ID);
    // Without a development record nothing is released, and the app stays enabled in the record
    // passed in.
    if (development.isNull()) {
        NRV_LOG_ERROR("[APPCTRL] Unable to switch to 'development' app");
        return;
    }
    // Changes the caller's record, so the status edit that follows in removeApp keeps "enabled"
    // false.
    record[KEY_ENABLED] = false;
    if (!Controller::doEdit(getAppPath(record), record, request))
        NRV_LOG_ERROR("[APPCTRL] Unable to shutdown app before uninstall.");
    development[KEY_ENABLED] = true;
    development[KEY_STATUS] = STATUS_STARTING;
    // The development record is addressed by its id directly and stored as enabled with the status
    // "STARTING"; the tool is not asked to choose it here.
    if (!Controller::doEdit(COLLECTION + "/" + DEVELOPMENT_ID, development, request))
        NRV_LOG_ERROR("[APPCTRL] Unable to choose 'development' app.");
}

bool AppsController::postRemove(const std::string&, const Json::Value& request) {
    restoreModifiedFlag();
    // The presence of "databaseNeedSave" alone triggers the save after the removal.
    if (hasParameter(request, AppsRequest::DATABASE_NEED_SAVE)) saveDatabase();
    return true;
}

}  // namespace GWX
}  // namespace NRV
