/*
 * Serves the "appStore" entry point. GET picks its answer by a substring of the path:
 * "appStore/apps" gives the app list, "appStore/who_am_i" asks the store who is logged in, and any
 * other path reads the database. The bare "appStore" settings object also gets the list under
 * "apps". An edit keeps only the two store addresses. Login, logout and publish are handled in
 * preAdd, which sets the response and returns false; each store call reads the store URL through a
 * fresh AppStore over the stored collection, and m_apps caches the last list between refreshes.
 */
#include "controllers/apps/AppStoreController.h"

#include <limits>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/apps/AppStore.h"
#include "controllers/apps/AppStoreInterface.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_UPLOAD_APP_ID = "uploadappid";
const char* const KEY_EMAIL = "email";
const char* const KEY_PASSWORD = "password";
const char* const KEY_ID = "_id";
const char* const KEY_VERSION = "version";
const char* const KEY_NAME = "name";
const char* const PATH_APPS = "appStore/apps";
const char* const PATH_WHO_AM_I = "appStore/who_am_i";
const char* const PATH_LOGIN = "appStore/login";
const char* const PATH_LOGOUT = "appStore/logout";
const char* const PATH_PUBLISH = "appStore/publish";
const char* const PARAM_REFRESH = "refresh";
const char* const PARAM_APPLY = "apply";
const char* const PARAM_SKIP = "skip";
const char* const PARAM_LIMIT = "limit";
const char* const APP_SCRIPT = "/sbin/app.py";
// Appended to the unchecked store URL text, so a base B gives the list address B/store/apps.json.
const char* const LIST_PATH = "/store/apps.json";
// Stands in for the password in the logged copy of the publish line.
const char* const MASKED = "********";
const uint32_t DEFAULT_SKIP = 0;
const uint32_t DEFAULT_LIMIT = 100;

// Plain substring test, so the path only has to contain the part anywhere, not equal it.
bool contains(const std::string& path, const char* part) { return path.find(part) != std::string::npos; }

// A paging parameter: a non-negative whole number, given as a number or as
// the decimal text the URL carries; anything else takes the default.
uint32_t pagingParameter(const Json::Value& request, const char* key, uint32_t fallback) {
    const Json::Value& value = NRV::API::memberOrNull(request, key);
    const uint64_t maximum = std::numeric_limits<uint32_t>::max();
    // A non-negative integer up to 4294967295 is taken as is; a negative number, or any other
    // non-text value, falls through to the fallback.
    if (value.isIntegral() && value.isUInt64() && value.asUInt64() <= maximum) return value.asUInt();
    if (!value.isString()) return fallback;
    const std::string text = value.asString();
    // At most 10 digits keeps std::stoull from overflowing or throwing: "4294967296" passes here
    // but exceeds the maximum and gives the fallback, while "-5", " 5" and "" fail here.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return fallback;
    }
    const uint64_t number = std::stoull(text);
    return number <= maximum ? static_cast<uint32_t>(number) : fallback;
}

// A missing member reads as null, which gives an empty string.
std::string memberText(const Json::Value& data, const char* key) {
    return AppStore::plainText(NRV::API::memberOrNull(data, key));
}

}  // namespace

// m_apps starts as an empty array, so a list GET before any refresh answers [] rather than null,
// which would be a 404.
AppStoreController::AppStoreController()
    : Controller(AppStore::NAME, AppStore::NAME, false), m_apps(Json::arrayValue) {}

AppStoreController::~AppStoreController() = default;

Json::Value AppStoreController::getMoreApps(const Json::Value& request, bool refresh, bool wait) {
    AppStore settings;
    if (!refresh) return m_apps;
    // Without apply=now, listApps returns the previous transfer's answer, so a refresh then shows
    // the page fetched the time before.
    const uint32_t waitMs = wait ? AppStoreInterface::ANSWER_WAIT_MS : 0;
    const uint32_t skip = pagingParameter(request, PARAM_SKIP, DEFAULT_SKIP);
    const uint32_t limit = pagingParameter(request, PARAM_LIMIT, DEFAULT_LIMIT);
    const std::string listUrl = settings.getAppStoreUrlText() + LIST_PATH;
    NRV_LOG_INFO("[APPSTORECTRLR] GETTING MORE APPS [%s]", listUrl.c_str());
    m_apps = AppStoreInterface::instance().listApps(listUrl, skip, limit, waitMs);
    // A non-array answer is replaced, so the cache, and every later non-refresh answer, is always
    // an array.
    if (!m_apps.isArray()) m_apps = Json::Value(Json::arrayValue);
    return m_apps;
}

Json::Value AppStoreController::whoAmI() {
    AppStore settings;
    return AppStoreInterface::instance().whoAmI(settings.getAppStoreUrlText());
}

bool AppStoreController::login(const std::string& email, const std::string& password) {
    AppStore settings;
    NRV_LOG_DEBUG("attempt login");
    return AppStoreInterface::instance().login(settings.getAppStoreUrlText(), email, password);
}

void AppStoreController::logout() { AppStoreInterface::instance().endSession(); }

bool AppStoreController::doGet(const std::string& path, const Json::Value& request) {
    // memberText writes out booleans and numbers, so refresh given as the boolean true counts the
    // same as the text "true".
    const bool wait = memberText(request, PARAM_APPLY) == "now";
    const bool refresh = memberText(request, PARAM_REFRESH) == "true";
    Json::Value answer;
    // The apps test comes first; a path containing both parts is served as the list.
    if (contains(path, PATH_APPS)) {
        answer = getMoreApps(request, refresh, wait);
    } else if (contains(path, PATH_WHO_AM_I)) {
        answer = whoAmI();
    } else {
        answer = getReadDatabase().get(path, Json::Value::nullSingleton());
    }
    // whoAmI and getMoreApps never give null, so only a database miss reaches this 404.
    if (answer.isNull()) {
        response.setError(std::string(AppStore::NAME) + " [" + path + "] data not found", 404);
        return false;
    }
    // Only the exact path "appStore" gets the list, and with refresh set this starts a second list
    // transfer after the first.
    if (path == AppStore::NAME && answer.isObject())
        answer[AppStore::KEY_APPS] = getMoreApps(request, refresh, wait);
    response.setSuccess();
    response.setResult(std::move(answer));
    return true;
}

// The path and request are ignored; the settings collection is always the one edited.
bool AppStoreController::doEdit(const std::string&, const Json::Value& data, const Json::Value&) {
    AppStore settings;
    // Only the two addresses are taken; a missing one fails the checks.
    settings[AppStore::KEY_APP_STORE_URL] = NRV::API::memberOrNull(data, AppStore::KEY_APP_STORE_URL);
    settings[AppStore::KEY_DEPENDENCY_URL] = NRV::API::memberOrNull(data, AppStore::KEY_DEPENDENCY_URL);
    if (!settings.validateAndSave()) {
        // The model's own error text and code, such as 400 for a NUL byte, become the response.
        response.setError(settings.getError(), static_cast<uint32_t>(settings.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

std::string AppStoreController::publishCommand(const Json::Value& data, const std::string& host,
                                               std::string& loggable) {
    const std::string password = memberText(data, KEY_PASSWORD);
    // The password must stay at index 4, the slot that the masking below overwrites; reordering
    // the arguments would log the real password.
    std::vector<std::string> arguments = {"upload",
                                          "--email", memberText(data, KEY_EMAIL),
                                          "--password", password,
                                          "--appname", memberText(data, KEY_NAME),
                                          "--appversion", memberText(data, KEY_VERSION),
                                          "--appstoreip", host};
    const std::string id = memberText(data, KEY_ID);
    // Optional ids are added only when their text form is non-empty; an array or object value is
    // dropped this way.
    if (!id.empty()) arguments.insert(arguments.end(), {"--appid", id});
    const std::string uploadId = memberText(data, KEY_UPLOAD_APP_ID);
    if (!uploadId.empty()) arguments.insert(arguments.end(), {"--uploadappid", uploadId});

    const std::string line = NRV::System::shellCommand(APP_SCRIPT, arguments) + " &";
    arguments[4] = MASKED;
    // Built from the same arguments as the real line, so the two differ only in the password.
    loggable = NRV::System::shellCommand(APP_SCRIPT, arguments) + " &";
    return line;
}

void AppStoreController::publish(const Json::Value& data) {
    AppStore settings;
    struct Check {
        const char* key;
        const char* failure;
        bool optional;
    };
    const Check checks[] = {{KEY_EMAIL, "[AppStore] email not set", false},
                            {KEY_PASSWORD, "[AppStore] password not set", false},
                            {KEY_ID, "[AppStore] key not set", true},
                            {KEY_VERSION, "[AppStore] version not set", false},
                            {KEY_NAME, "[AppStore] name not set", false}};
    // Checks run in table order and the first failure alone is answered.
    for (const Check& check : checks) {
        // Only an absent "_id" is skipped; one that is present, even empty or not text, must still
        // pass.
        if (check.optional && NRV::API::findMember(data, check.key) == nullptr) continue;
        if (!settings.validateStringIn(data, check.key, AppStore::MAX_STRING_LENGTH)) {
            NRV_LOG_DEBUG("%s", check.failure);
            response.setError(settings.getError(), static_cast<uint32_t>(settings.getErrorCode()));
            return;
        }
    }
    std::string loggable;
    const std::string line = publishCommand(data, settings.getAppStoreHost(), loggable);
    NRV_LOG_DEBUG("[AppStore] publish cmd: %s", loggable.c_str());
    // The script runs in the background: its outcome does not reach the answer.
    NRV::System::runShell(line);
    // Success is set as soon as the background line is started.
    response.setSuccess();
}

bool AppStoreController::preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // The base checks run first; a false from them ends the request here.
    if (!Controller::preAdd(path, data, request)) return false;
    NRV_LOG_DEBUG("[AppStore] doPreAdd %s", NRV::Text::forLog(path).c_str());
    if (contains(path, PATH_LOGOUT)) {
        NRV_LOG_DEBUG("[AppStore] logout");
        logout();
        response.setSuccess();
        // False after setting the response keeps handled paths from going on to the normal add.
        return false;
    }
    if (contains(path, PATH_LOGIN)) {
        const Json::Value& email = NRV::API::memberOrNull(data, KEY_EMAIL);
        // The account is not logged, as the store's own requests are not.
        NRV_LOG_DEBUG("[AppStore] login");
        if (login(AppStore::plainText(email), memberText(data, KEY_PASSWORD))) {
            NRV_LOG_DEBUG("[AppStore] login successful");
            Json::Value result(Json::objectValue);
            // The original JSON value is echoed, so a numeric email comes back as a number
            // although login received its text form.
            result[KEY_EMAIL] = email;
            response.setSuccess();
            response.setResult(result);
        } else {
            NRV_LOG_DEBUG("[AppStore] login failed");
            response.setError("App store login failed.", 404);
        }
        return false;
    }
    if (contains(path, PATH_PUBLISH)) {
        publish(data);
        return false;
    }
    // True lets any other path go on as a normal add.
    return true;
}

}  // namespace GWX
}  // namespace NRV
