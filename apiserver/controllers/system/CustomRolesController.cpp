/*
 * Serves the "customRoles" entry point: it reads preset role definitions and adds, edits and
 * removes custom roles. Each change is first parsed through the permission manager and stored by
 * the base controller in its parsed, re-encoded form. It is then committed by reloading the
 * manager's custom roles and saving the collection. Removal is refused while any user has the
 * role, and an edit may not rename a role. During migration, stored roles that no longer validate
 * are realigned to the admin role's endpoints, and those that cannot be repaired are dropped.
 */
#include "controllers/system/CustomRolesController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/system/CustomRole.h"
#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/PermissionManager.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::RoleDescriptor;
using NRV::API::UserRole;

const char* const ENTRY_POINT = "customRoles";
const char* const MODEL_NAME = "customRole";
const char* const COLLECTION = "customRoles";
const char* const PRESET = "preset";
const char* const KEY_NAME = "name";

const char* const TEXT_NOT_A_MODEL = "Path does not lead to a Model";

// Database::get takes a query; the reads here pass the null value for none.
const Json::Value& noQuery() { return Json::Value::nullSingleton(); }

}  // namespace

CustomRolesController::CustomRolesController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

CustomRolesController::~CustomRolesController() = default;

bool CustomRolesController::doGet(const std::string& path, const Json::Value& request) {
    NRV_LOG_DEBUG("[CUSTOMROLES][GET] path [%s]", NRV::Text::forLog(path).c_str());
    const std::vector<std::string> elements = Text::split(path, '/');
    // Only a path of exactly three elements whose second is "preset" and third is not empty, such
    // as "customRoles/preset/admin", reaches the preset lookup; every other path goes to the base
    // controller.
    if (elements.size() == 3 && elements[1] == PRESET && !elements[2].empty()) return getPresetRole(elements[2]);
    return Controller::doGet(path, request);
}

bool CustomRolesController::getPresetRole(const std::string& roleName) {
    const UserRole role(roleName);
    // A custom role name is refused here with 400, even when such a role exists.
    if (!role.isPredefined()) {
        NRV_LOG_WARNING("[CUSTOMROLES][GET] [%s] is not a preset role.", NRV::Text::forLog(roleName).c_str());
        response.setError("Not a preset role.", 400);
        return false;
    }
    RoleDescriptor descriptor;
    if (!CustomRole::getRoleDescriptor(role, descriptor)) {
        NRV_LOG_WARNING("[CUSTOMROLES][GET] preset role [%s] is not found.", NRV::Text::forLog(roleName).c_str());
        response.setError("Role not found.", 400);
        return false;
    }
    response.setSuccess();
    response.setResult(descriptor.toJson());
    return true;
}

bool CustomRolesController::commitRoles() {
    // The reload's result is not checked: a collection that is not an array still goes on to the
    // save.
    CustomRole::reloadCustomRoles();
    if (Database::instance().saveCollection(COLLECTION)) return true;
    // The role applies in memory; the client must know it is not on disk.
    NRV_LOG_ERROR("[CUSTOMROLES] Failed to save the custom roles");
    response.setError("Failed to save the custom roles", 500);
    return false;
}

bool CustomRolesController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    NRV_LOG_DEBUG("[CUSTOMROLES][ADD] path [%s]", NRV::Text::forLog(path).c_str());
    // Held to the end of the method, so its destructor runs after commitRoles.
    const ModifiedFlagKeeper keeper;
    RoleDescriptor descriptor;
    std::string error;
    if (!CustomRole::parseRoleDefinition(data, descriptor, error)) {
        response.setError(error, 400);
        return false;
    }
    // Parsing accepts a definition named like a preset role, so reserved names are refused
    // separately with 405.
    if (UserRole::isPredefinedName(descriptor.getName())) {
        response.setError("The role is reserved.", 405);
        return false;
    }
    // The base controller stores the parsed descriptor re-encoded as JSON, not the raw request
    // data.
    if (!Controller::doAdd(path, descriptor.toJson(), request)) return false;
    return commitRoles();
}

bool CustomRolesController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    NRV_LOG_DEBUG("[CUSTOMROLES][EDIT] path [%s]", NRV::Text::forLog(path).c_str());
    const ModifiedFlagKeeper keeper;
    CustomRole model;
    std::string elementPath;
    if (!model.resolveElementPath(path, elementPath)) {
        response.setError(TEXT_NOT_A_MODEL, 404);
        return false;
    }
    RoleDescriptor descriptor;
    std::string error;
    if (!CustomRole::parseRoleDefinition(data, descriptor, error)) {
        response.setError(error, 400);
        return false;
    }
    const Json::Value& stored = Database::instance().get(elementPath, noQuery());
    const Json::Value* storedName = NRV::API::findMember(stored, KEY_NAME);
    // The stored element must have a string name equal to the new definition's; a missing or
    // non-string stored name is refused as a change too.
    if (storedName == nullptr || !storedName->isString() || storedName->asString() != descriptor.getName()) {
        response.setError("It is forbidden to change custom role name.", 404);
        return false;
    }
    if (!Controller::doEdit(path, descriptor.toJson(), request)) return false;
    return commitRoles();
}

bool CustomRolesController::doRemove(const std::string& path, const Json::Value& request) {
    NRV_LOG_DEBUG("[CUSTOMROLES][DEL] path [%s]", NRV::Text::forLog(path).c_str());
    const ModifiedFlagKeeper keeper;
    CustomRole model;
    std::string elementPath;
    std::string databasePath;
    // Both resolutions must succeed and give the same path; otherwise the path is refused as not
    // leading to a model.
    if (!model.resolveElementPath(path, elementPath) || !model.resolveDatabasePath(path, databasePath) ||
        elementPath != databasePath) {
        response.setError(TEXT_NOT_A_MODEL, 404);
        return false;
    }
    const Json::Value& stored = Database::instance().get(elementPath, noQuery());
    if (stored.isNull()) {
        response.setError("Path [" + path + "] led to an empty role", 500);
        return false;
    }
    const Json::Value* name = NRV::API::findMember(stored, KEY_NAME);
    // A stored role without a string name skips the in-use check and is removed.
    if (name != nullptr && name->isString() && User::countUsersWithRole(name->asString()) != 0) {
        response.setError("Failed to delete custom user role: the role is in use.", 400);
        return false;
    }
    if (!Controller::doRemove(path, request)) return false;
    return commitRoles();
}

bool CustomRolesController::alignToAdminRole(const Json::Value& oldDefinition, Json::Value& aligned) {
    RoleDescriptor admin;
    if (!CustomRole::getRoleDescriptor(UserRole::admin(), admin)) {
        NRV_LOG_ERROR("[CUSTOMROLES][MIGRATION] Failed to retrieve the admin role descriptor from the permission "
                      "manager.");
        return false;
    }
    RoleDescriptor old;
    std::string error;
    if (!old.fromJson(oldDefinition, error)) {
        NRV_LOG_ERROR("[CUSTOMROLES][MIGRATION] Failed to load custom role. %s.", error.c_str());
        return false;
    }
    RoleDescriptor fresh;
    fresh.setName(old.getName());
    fresh.setDescription(old.getDescription());
    // Only the admin role's endpoints are visited, so endpoints the old definition has but the
    // admin role lacks are dropped.
    for (const std::string& endpoint : admin.getEndpoints()) {
        // The defaults are read-only: GET and the fifth flag on, edit, add and remove off.
        bool get = true, edit = false, add = false, remove = false, fifth = true;
        if (!old.getEndpointPermissions(endpoint, get, edit, add, remove, fifth)) {
            // The flags are set to the defaults again after a failed lookup, whatever that lookup
            // left in them.
            get = true, edit = false, add = false, remove = false, fifth = true;
            NRV_LOG_WARNING("[CUSTOMROLES][MIGRATION] Added new endpoint [%s] for the [%s] custom role.",
                            endpoint.c_str(), old.getName().c_str());
        }
        fresh.setEndpointPermissions(endpoint, get, edit, add, remove, fifth);
    }
    aligned = fresh.toJson();
    return true;
}

bool CustomRolesController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[CUSTOMROLES] Model [%s] does not exist.  Skipping migration.", MODEL_NAME);
        return false;
    }
    const Json::Value* changes = NRV::API::findMember(delta, COLLECTION);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[CUSTOMROLES][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        COLLECTION);
        // A delta without the collection leaves destination untouched and counts as success.
        return true;
    }
    if (!changes->isArray()) {
        NRV_LOG_ERROR("[CUSTOMROLES][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.",
                      MODEL_NAME, COLLECTION);
        NRV_LOG_ERROR("[CUSTOMROLES] Model [%s] failed to migrate.", MODEL_NAME);
        return false;
    }
    // A null destination is accepted; assigning a member below turns it into an object.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_ERROR("[CUSTOMROLES] Model [%s] failed to migrate.", MODEL_NAME);
        return false;
    }
    Json::Value migrated(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < changes->size(); ++i) {
        const Json::Value& element = (*changes)[i];
        *model = element;
        if (model->isValid()) {
            migrated.append(element);
            continue;
        }
        Json::Value aligned;
        if (!alignToAdminRole(element, aligned)) {
            NRV_LOG_WARNING("[CUSTOMROLES][MIGRATION] model [%s] migration failed in array collection [%s][%u]",
                            MODEL_NAME, COLLECTION, static_cast<unsigned>(i));
            // An element that cannot be aligned is dropped from the result, as is one that is
            // still invalid after aligning.
            continue;
        }
        *model = aligned;
        if (!model->isValid()) {
            NRV_LOG_WARNING(
                "[CUSTOMROLES][MIGRATION] model [%s] is still invalid after migration in array collection [%s][%u]",
                MODEL_NAME, COLLECTION, static_cast<unsigned>(i));
            continue;
        }
        NRV_LOG_DEBUG("[CUSTOMROLES][MIGRATION] model fixed");
        migrated.append(aligned);
    }
    // The whole collection is replaced: with three elements, where one is valid, one is repaired
    // and one cannot be parsed, destination gets an array of two.
    destination[COLLECTION] = migrated;
    return true;
}

}  // namespace GWX
}  // namespace NRV
