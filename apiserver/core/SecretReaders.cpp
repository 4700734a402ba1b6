#include "core/SecretReaders.h"

#include "core/Controller.h"
#include "session/PermissionManager.h"

namespace NRV {
namespace API {
namespace SecretReaders {

bool readsSecrets(const PermissionManager& permissions, const UserRole& role, const std::string& path) {
    if (role.isAdmin()) return true;
    // The built-in roles' one write, their own user record, is no reason to
    // read the stored secrets of others.
    if (role.isPredefined() || role.isNone()) return false;
    return permissions.isPermitted(Controller::OPERATION_EDIT, role, path);
}

}  // namespace SecretReaders
}  // namespace API
}  // namespace NRV
