/*
 * Keeps custom role definitions in the "customRoles" array collection and links them to the
 * permission manager, which parses them and holds the live roles. Validation parses a stored
 * element through the manager and then applies the local name rule. reloadCustomRoles replaces
 * every custom role in the manager with the stored elements.
 */
#include "controllers/system/CustomRole.h"

#include <nrv/Logger.h>

#include "session/PermissionManager.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::PermissionManager;
using NRV::API::RoleDescriptor;

const char* const MODEL_NAME = "customRole";
const char* const COLLECTION = "customRoles";
const char* const KEY_NAME = "name";
const std::size_t MAX_ROLE_NAME_LENGTH = 32;

const char* const TEXT_INVALID_NAME =
    "Invalid role name. Role name may contain only alpha-numeric, dot, hyphen and underscore characters.";

}  // namespace

// Elements of the array collection are told apart by their "name" member.
CustomRole::CustomRole() : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).resolveDefaults()) {}

CustomRole::~CustomRole() = default;

bool CustomRole::doValidate() {
    RoleDescriptor descriptor;
    std::string error;
    if (!parseRoleDefinition(*this, descriptor, error)) {
        NRV_LOG_WARNING("[CUSTOMROLE] Invalid role in doValidate(). %s", error.c_str());
        // A definition that does not parse fails with status 500, the same status the name check
        // below uses.
        return fail(error, 500);
    }
    if (!isValidRoleName(descriptor.getName())) return fail(TEXT_INVALID_NAME, 500);
    return true;
}

bool CustomRole::getRoleDescriptor(const NRV::API::UserRole& role, RoleDescriptor& descriptor) {
    return PermissionManager::instance().getRole(role.str(), descriptor);
}

bool CustomRole::parseRoleDefinition(const Json::Value& json, RoleDescriptor& descriptor, std::string& error) {
    return PermissionManager::instance().parseRoleDefinition(json, descriptor, error);
}

bool CustomRole::isValidRoleName(const std::string& name) {
    // For example "ops.team-1" passes, "ops team" fails on the blank, and any name of 33
    // characters fails on length.
    if (name.empty() || name.size() > MAX_ROLE_NAME_LENGTH) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool CustomRole::reloadCustomRoles() {
    const Json::Value roles = CustomRole().getCollectionNode();
    if (!roles.isArray()) return false;
    PermissionManager& manager = PermissionManager::instance();
    // All custom roles leave the manager before any stored one is added, so a role deleted from
    // the collection is gone after the reload.
    const std::size_t removed = manager.removeCustomRoles();
    if (removed != 0)
        NRV_LOG_DEBUG("[CUSTOMROLE] [%u] custom roles removed from the manager.", static_cast<unsigned>(removed));
    unsigned loaded = 0;
    unsigned failed = 0;
    for (const Json::Value& role : roles) {
        // A null element counts as failed and adds nothing; a failing element is logged and
        // skipped while the rest still load.
        if (role.isNull()) {
            ++failed;
            continue;
        }
        RoleDescriptor descriptor;
        std::string error;
        if (!descriptor.fromJson(role, error) || !manager.addRole(descriptor, false, error)) {
            NRV_LOG_ERROR("[CUSTOMROLE] %s", error.c_str());
            ++failed;
            continue;
        }
        ++loaded;
    }
    if (loaded != 0 || failed != 0)
        NRV_LOG_DEBUG("[CUSTOMROLE] successfully loaded [%u] custom roles from the database, [%u] failed.", loaded,
                      failed);
    // True even when some or all elements failed; only a non-array collection returns false.
    return true;
}

}  // namespace GWX
}  // namespace NRV
