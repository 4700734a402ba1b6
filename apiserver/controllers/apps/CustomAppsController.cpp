/*
 * Serves the custom-apps collection by turning each request into a call of the app-manager program
 * and answering through the inherited `response`. GET runs the status command directly and
 * reshapes each app in its JSON into an API record. POST is dispatched by words in the path to
 * config install, start, stop or app install, and DELETE asks for removal. getAppId extracts the
 * id from the path and appIdFromPath checks it before any command is built from it; each entry
 * point first resets the last error text and code kept in members. Install, start, stop and
 * removal go through the background runner, so their success only means the operation was started.
 */
#include "controllers/apps/CustomAppsController.h"

#include <cstring>
#include <memory>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/apps/AppStore.h"
#include "controllers/apps/CustomApp.h"
#include "controllers/apps/CustomAppKeys.h"
#include "controllers/apps/CustomAppsConfig.h"
#include "controllers/monitoring/Status.h"
#include "core/Model.h"
#include "core/TextValidators.h"
#include "nrv/DefaultJson.h"

namespace NRV {
namespace GWX {

namespace {

// This name is the program run directly for status and config install, and the first argument
// handed to the background runner for every other operation.
const char* const APP_MANAGER = "app-manager";
const char* const BACKGROUND_RUNNER = "nrv-exec-bg";
const char* const STATUS_GUID = "APPS";
// Answered with status 400 whenever an id from a path or an install body fails isValidAppId.
const char* const INVALID_APP_ID =
    "Invalid App ID. App ID cannot be empty and must only contain hexadecimal digits.";

// Pairs of (API key, app-manager member) of one custom app record.
const char* const RECORD_MEMBERS[][2] = {
    {CustomAppKeys::ID, "AppId"},
    {CustomAppKeys::NAME, "AppName"},
    {CustomAppKeys::VERSION, "AppVersion"},
    {CustomAppKeys::DESCRIPTION, "AppDescription"},
    {CustomAppKeys::VERSION_NOTES, "AppVersionNotes"},
    {CustomAppKeys::STATUS, "status"},
    {CustomAppKeys::INFO, "AppInfo"},
};

// A member of `node`, or null when `node` is no object or lacks it.
const Json::Value& memberOf(const Json::Value& node, const char* key) {
    // The guard is needed because jsoncpp does not allow indexing an array or scalar by name: it
    // fails instead of returning null.
    if (!node.isObject()) return Json::Value::nullSingleton();
    // The const operator[] returns the null value for a missing member, so absent fields come back
    // as null and nothing is added to `node`.
    return node[key];
}

// Each API key gets the app-manager member paired with it, or null, so every record has all seven
// keys even when the app entry is no object.
Json::Value customAppRecord(const Json::Value& app) {
    Json::Value record(Json::objectValue);
    for (const auto& member : RECORD_MEMBERS) record[member[0]] = memberOf(app, member[1]);
    return record;
}

bool parseStatusDocument(const std::string& text, Json::Value& document) {
    return NRV::parseJson(text, document);
}

// Argument list for the background runner, with the app manager's name first; for example,
// ("stop", "0a1b") gives app-manager --command stop --appid 0a1b.
std::vector<std::string> appManagerCommand(const std::string& command, const std::string& appId) {
    return {APP_MANAGER, "--command", command, "--appid", appId};
}

// The status board shows messages as markup: the app's own texts go in as
// plain text.
std::string escapeMarkup(const std::string& text) {
    // Each of the five special characters becomes its entity and all others are copied; for
    // example, "A&B <2>" becomes "A&amp;B &lt;2&gt;".
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Runs the app manager through the background runner; its exit status only
// tells whether the operation was started.
int runInBackground(const std::vector<std::string>& arguments) {
    std::string output;
    // The runner's output is discarded and only its exit status is returned.
    return NRV::System::execute(BACKGROUND_RUNNER, arguments, output);
}

}  // namespace

CustomAppsController::CustomAppsController()
    : Controller(Builder(CustomAppKeys::COLLECTION, CustomAppKeys::MODEL).build()) {}

CustomAppsController::~CustomAppsController() = default;

std::string CustomAppsController::appStoreHost(const std::string& appStoreUrl) {
    const std::vector<std::string> pieces = NRV::Text::split(NRV::Text::toLowerCase(appStoreUrl), "://");
    // With no separator, the single piece (the whole lower-cased URL) is returned; an empty split
    // result yields "".
    if (pieces.size() < 2) return pieces.empty() ? std::string() : pieces[0];
    return pieces[1];
}

bool CustomAppsController::isValidAppId(const std::string& appId) {
    return NRV::API::isHexDigits(appId);
}

bool CustomAppsController::isSupported(const std::string&, const Json::Value&) {
    std::string output;
    // Support is probed by running the app manager's help through the shell on each call; any
    // non-zero exit reports the collection as unsupported.
    return NRV::System::runShell("app-manager --help", output) == 0;
}

// A new CustomAppsConfig is built on each call, so the setting is read per request.
bool CustomAppsController::isCustomAppsEnabled() { return CustomAppsConfig().isEnabled(); }

bool CustomAppsController::isBackupOnInstall() { return CustomAppsConfig().isBackupOnInstall(); }

bool CustomAppsController::failWithLastError(const std::string& text, int32_t code) {
    // `text` may be m_lastError itself, since appIdFromPath passes it; string self-assignment
    // handles that.
    m_lastError = text;
    m_lastErrorCode = code;
    // The code is stored signed and sent unsigned; callers pass 400 or the code that model merging
    // set.
    response.setError(m_lastError, static_cast<uint32_t>(m_lastErrorCode));
    return false;
}

std::string CustomAppsController::getAppId(const std::string& path) {
    // The collection name may appear anywhere in the path, and the id is searched from its first
    // occurrence.
    const std::size_t start = path.find(CustomAppKeys::COLLECTION);
    if (start == std::string::npos) {
        m_lastError = "Path [" + path + "] does not contain [" + CustomAppKeys::COLLECTION + "]";
        m_lastErrorCode = 400;
        return "";
    }
    const std::size_t slash = path.find('/', start);
    std::string appId;
    // Trace for "customApps/0a1b/start": the slash is at 10, the element after it does not begin
    // with the configs word, and the next slash is at 15, so the id is "0a1b";
    // "customApps/configs" yields no id.
    if (slash != std::string::npos && slash + 1 < path.size() &&
        path.compare(slash + 1, std::strlen(CustomAppKeys::CONFIGS), CustomAppKeys::CONFIGS) != 0) {
        const std::size_t end = path.find('/', slash + 1);
        // Without a further slash, the rest of the path is the id, as in "customApps/0a1b" for
        // DELETE.
        appId = path.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
    }
    // An empty element ("customApps//start") names no app either.
    if (appId.empty()) {
        // Only the error is recorded here; answering is left to appIdFromPath.
        m_lastError = "Path [" + path + "] is missing an index to the model";
        m_lastErrorCode = 400;
    }
    return appId;
}

bool CustomAppsController::appIdFromPath(const std::string& path, std::string& appId) {
    appId = getAppId(path);
    // Answers the text and code that getAppId recorded.
    if (appId.empty()) return failWithLastError(m_lastError, m_lastErrorCode);
    // The id reaches the app manager, which names the app's files by it.
    if (!isValidAppId(appId)) return failWithLastError(INVALID_APP_ID, 400);
    return true;
}

std::string CustomAppsController::getAppStoreIp() {
    // A new AppStore is built on each call, so the store URL is read per install.
    return appStoreHost(AppStore().getAppStoreUrl());
}

bool CustomAppsController::doGet(const std::string&, const Json::Value&) {
    // Reset so that an error recorded during an earlier request on this controller is not reported
    // again.
    m_lastError.clear();
    m_lastErrorCode = 200;
    std::string output;
    // The status command is run directly and waited for, unlike the background commands.
    const int status = NRV::System::execute(APP_MANAGER, {"--command", "status"}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Get app status failed with code [%d] and result [%s]", status,
                      NRV::Text::forLog(output).c_str());
        // Both this failure and a parse failure answer 400 and log the raw output.
        response.setError("Get app status command failed", 400);
        return false;
    }
    Json::Value document;
    if (!parseStatusDocument(output, document)) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Error parsing app status result as JSON [%s]",
                      NRV::Text::forLog(output).c_str());
        response.setError("Error parsing app status result as JSON", 400);
        return false;
    }
    Json::Value result(Json::arrayValue);
    NRV_LOG_TRACE("[CUSTOMAPPCTRLR] app status as JSON [%s]", NRV::Text::forLog(document.toStyledString()).c_str());
    NRV_LOG_TRACE("[CUSTOMAPPCTRLR] jResult [%s]", NRV::Text::forLog(result.toStyledString()).c_str());
    // A missing or non-array "Apps" leaves the result an empty array, which is still answered as
    // success.
    const Json::Value& apps = memberOf(document, "Apps");
    if (apps.isArray()) {
        // Filling by index keeps the app manager's order in the result.
        for (Json::ArrayIndex i = 0; i < apps.size(); ++i) result[i] = customAppRecord(apps[i]);
    }
    response.setResult(std::move(result));
    response.setSuccess();
    return true;
}

bool CustomAppsController::doAdd(const std::string& path, const Json::Value& data, const Json::Value&) {
    m_lastError.clear();
    m_lastErrorCode = 200;
    // The first of these words anywhere in the path decides.
    if (path.find(CustomAppKeys::CONFIGS) != std::string::npos) return installConfigs(path, data);
    // For example, "customApps/0a1b/configs" goes to installConfigs, and a path containing none of
    // the words installs a new app from the body.
    if (path.find(CustomAppKeys::START) != std::string::npos) return startApp(path);
    if (path.find(CustomAppKeys::STOP) != std::string::npos) return stopApp(path);
    return installApp(path, data);
}

bool CustomAppsController::installApp(const std::string&, const Json::Value& data) {
    CustomApp app;
    // The body is merged into a fresh CustomApp; a merge failure is answered with the code and
    // text the merge set.
    if (!NRV::API::Model::mergeChecked(app, data, m_lastErrorCode, m_lastError, false)) {
        return failWithLastError(m_lastError, m_lastErrorCode);
    }
    if (!app.isValid()) {
        // Model validation answers with the app's own error text and code.
        response.setError(app.getError(), static_cast<uint32_t>(app.getErrorCode()));
        return false;
    }
    const std::string appId = app[CustomAppKeys::ID].asString();
    const std::string name = app[CustomAppKeys::NAME].asString();
    const std::string version = app[CustomAppKeys::VERSION].asString();
    // The body's id must pass the same hexadecimal check as ids taken from paths.
    if (!isValidAppId(appId)) {
        response.setError(INVALID_APP_ID, 400);
        return false;
    }
    std::string configText;
    // Only when the body has config ids: they are wrapped in an object under the ids key and
    // passed as one styled-JSON argument, the shape installConfigs expects in its body.
    if (data.isMember(CustomAppKeys::CONFIG_IDS)) {
        Json::Value configs(Json::objectValue);
        configs[CustomAppKeys::IDS] = data[CustomAppKeys::CONFIG_IDS];
        configText = configs.toStyledString();
    }
    NRV_LOG_DEBUG("[CUSTOMAPPCTRLR] Installing app [%s:%s:%s] with configs [%s]", NRV::Text::forLog(appId).c_str(),
                  NRV::Text::forLog(name).c_str(), NRV::Text::forLog(version).c_str(),
                  NRV::Text::forLog(configText).c_str());
    // The list starts with the app manager because runInBackground hands it to the runner as the
    // program to start.
    std::vector<std::string> arguments = {APP_MANAGER, "--command",    "install", "--apptype",   "CUSTOM",
                                          "--appid",   appId,          "--appname", name,        "--appversion",
                                          version,     "--appstoreip", getAppStoreIp()};
    if (!configText.empty()) {
        arguments.push_back("--configids");
        arguments.push_back(configText);
    }
    // --activate is added only when custom apps are enabled, and --noAppBackup only when backup on
    // install is off.
    if (isCustomAppsEnabled()) arguments.push_back("--activate");
    if (!isBackupOnInstall()) arguments.push_back("--noAppBackup");
    // Name and version are escaped before being wrapped in bold markup; for example, "A<1> 2"
    // becomes "<strong>A&lt;1&gt; 2</strong>".
    const std::string label = "<strong>" + escapeMarkup(name + " " + version) + "</strong>";
    const int status = runInBackground(arguments);
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] App install failed with code [%d]", status);
        // A failed status post is only logged; the answer depends on the runner's exit status
        // alone.
        if (!StatusController::setStatusMessage(STATUS_GUID, "ERROR", "Failed to initiate install for custom app " +
                                                                          label, true)) {
            NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Could not post the install status message");
        }
        response.setError("Failed to initiate app install", 400);
        return false;
    }
    // The INFO message is posted only after the runner reported a start.
    if (!StatusController::setStatusMessage(STATUS_GUID, "INFO", "Installing custom app " + label + "...", true)) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Could not post the install status message");
    }
    response.setSuccess();
    return true;
}

bool CustomAppsController::installConfigs(const std::string& path, const Json::Value& data) {
    std::string appId;
    // appIdFromPath has already answered when it fails.
    if (!appIdFromPath(path, appId)) return false;
    // The body must be an object holding an ids array, such as {"ids": ["c1"]}; it is then passed
    // whole, as styled JSON, to the app manager.
    if (!data.isObject() || !data.isMember(CustomAppKeys::IDS)) {
        response.setError("[ids] property is not set", 400);
        return false;
    }
    if (!data[CustomAppKeys::IDS].isArray()) {
        response.setError("[ids] property is not an array", 400);
        return false;
    }
    const std::string dataText = data.toStyledString();
    NRV_LOG_DEBUG("[CUSTOMAPPCTRLR] Installing configs [%s] for app [%s]", NRV::Text::forLog(dataText).c_str(),
                  NRV::Text::forLog(appId).c_str());
    // There is no leading program name here: the app manager is executed directly and waited for,
    // so its exit status is the real outcome.
    std::vector<std::string> arguments = {"--command", "config",     "--appid",      appId,
                                          "--configids", dataText, "--appstoreip", getAppStoreIp()};
    if (!isBackupOnInstall()) arguments.push_back("--noAppBackup");
    std::string output;
    const int status = NRV::System::execute(APP_MANAGER, arguments, output);
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Config install failed with code [%d]", status);
        response.setError("Config install failed", 400);
        return false;
    }
    response.setSuccess();
    return true;
}

bool CustomAppsController::startApp(const std::string& path) {
    std::string appId;
    if (!appIdFromPath(path, appId)) return false;
    // Starting needs custom apps to be enabled; stopping and removal do not check this.
    if (!isCustomAppsEnabled()) {
        response.setError("Custom applications are disabled", 400);
        return false;
    }
    NRV_LOG_DEBUG("[CUSTOMAPPCTRLR] Starting app [%s]", NRV::Text::forLog(appId).c_str());
    // Runs app-manager --command with the start word and the id through the runner.
    const int status = runInBackground(appManagerCommand(CustomAppKeys::START, appId));
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Failed to initiate app start with code [%d]", status);
        response.setError("Failed to initiate app start", 400);
        return false;
    }
    response.setSuccess();
    return true;
}

bool CustomAppsController::stopApp(const std::string& path) {
    std::string appId;
    if (!appIdFromPath(path, appId)) return false;
    NRV_LOG_DEBUG("[CUSTOMAPPCTRLR] Stopping app [%s]", NRV::Text::forLog(appId).c_str());
    const int status = runInBackground(appManagerCommand(CustomAppKeys::STOP, appId));
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Failed to initiate app stop with code [%d]", status);
        response.setError("Failed to initiate app stop", 400);
        return false;
    }
    response.setSuccess();
    return true;
}

bool CustomAppsController::doRemove(const std::string& path, const Json::Value&) {
    m_lastError.clear();
    // Reset like the other entry points before the path is read.
    m_lastErrorCode = 200;
    std::string appId;
    if (!appIdFromPath(path, appId)) return false;
    NRV_LOG_DEBUG("[CUSTOMAPPCTRLR] Deleting app [%s]", NRV::Text::forLog(appId).c_str());
    // The "remove" command word is written here rather than taken from CustomAppKeys.
    const int status = runInBackground(appManagerCommand("remove", appId));
    if (status != 0) {
        NRV_LOG_ERROR("[CUSTOMAPPCTRLR] Failed to initiate uninstall with code [%d]", status);
        response.setError("Failed to initiate custom app uninstall", 400);
        return false;
    }
    response.setSuccess();
    return true;
}

}  // namespace GWX
}  // namespace NRV
