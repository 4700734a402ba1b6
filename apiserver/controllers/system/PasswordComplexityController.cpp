/*
 * Serves the password rules. Reads answer with the stored collection. Edits are allowed only to
 * sessions with an administrator role and run through the shared PasswordComplexityRules instance,
 * which checks, saves and applies them. Migration removes the validCharsetRegex member after the
 * default migration.
 */
#include "controllers/system/PasswordComplexityController.h"

#include <nrv/Logger.h>

#include "controllers/system/PasswordComplexityRules.h"
#include "core/JsonPath.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "passwordComplexityRules";
const char* const MODEL_NAME = "PasswordComplexityRules";
const char* const COLLECTION = "passwordComplexityRules";
const char* const KEY_VALID_CHARSET_REGEX = "validCharsetRegex";
const char* const KEY_SESSION = "session";

// A request without a session object, or whose session role is not administrator, is refused by
// preEdit with 403.
bool isAdministratorRequest(const Json::Value& request) {
    const Json::Value* session = NRV::API::findMember(request, KEY_SESSION);
    return session != nullptr && session->isObject() && NRV::API::Session(*session).getRole().isAdmin();
}

}  // namespace

PasswordComplexityController::PasswordComplexityController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

PasswordComplexityController::~PasswordComplexityController() = default;

bool PasswordComplexityController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The member is removed only after a successful default migration, and only when the migrated
    // collection is an object that holds it.
    const bool migrated = Controller::doMigrate(destination, delta);
    Json::Value* rules = migrated ? NRV::API::findMember(destination, COLLECTION) : nullptr;
    if (rules != nullptr && rules->isObject() && rules->isMember(KEY_VALID_CHARSET_REGEX)) {
        NRV_LOG_DEBUG("[PASSWORDCOMPLEXITYCONTROLLER][MIGRATION] Remove %s key from delta layer",
                      KEY_VALID_CHARSET_REGEX);
        rules->removeMember(KEY_VALID_CHARSET_REGEX);
    }
    return migrated;
}

bool PasswordComplexityController::doGet(const std::string& path, const Json::Value&) {
    // A missing path and a stored null both give 404.
    const Json::Value& stored = getReadDatabase().get(path, Json::Value::nullSingleton());
    if (stored.isNull()) {
        response.setError("PasswordComplexity [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(stored);
    return true;
}

bool PasswordComplexityController::preEdit(const std::string& path, const Json::Value& data,
                                           const Json::Value& request) {
    if (!isAdministratorRequest(request)) {
        response.setError("Must be ROOT/ADMIN user to edit PasswordComplexityRules", 403);
        return false;
    }
    return Controller::preEdit(path, data, request);
}

bool PasswordComplexityController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    // No settings: nothing to do, and nothing to report.
    if (data.isNull()) return false;
    // The update runs on the shared instance, which checks, saves and writes the rules; when it
    // fails, the earlier values stay.
    PasswordComplexityRules& rules = *PasswordComplexityRules::instance();
    // A restore of the defaults or a reload of the configuration may have
    // changed the stored rules since the last edit.
    rules.reloadStored();
    if (!rules.update(path, data)) {
        response.setError("Failed to update password complexity rules", 400);
        return false;
    }
    response.setSuccess();
    // Answers with the collection as the database holds it after the update.
    response.setResult(getDatabase().get(path, Json::Value::nullSingleton()));
    return true;
}

}  // namespace GWX
}  // namespace NRV
