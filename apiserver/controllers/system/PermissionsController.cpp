/*
 * Answers a read with the permissions of the caller's own role. The role comes from the session
 * carried in the request, and the answer is the "permissions" member of that role's loaded
 * descriptor.
 */
#include "controllers/system/PermissionsController.h"

#include "controllers/system/CustomRole.h"
#include "core/JsonPath.h"
#include "session/RoleDescriptor.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_SESSION = "session";
const char* const KEY_PERMISSIONS = "permissions";

}  // namespace

PermissionsController::PermissionsController() : Controller(Builder("permissions").build()) {}

PermissionsController::~PermissionsController() = default;

bool PermissionsController::doGet(const std::string&, const Json::Value& request) {
    const Json::Value* sessionValue = NRV::API::findMember(request, KEY_SESSION);
    // A request without a session member builds the session from a null value.
    const NRV::API::Session session(sessionValue != nullptr ? *sessionValue : Json::Value());
    const NRV::API::UserRole role = session.getRole();
    NRV::API::RoleDescriptor descriptor;
    // A role whose descriptor is not loaded is answered with 500, naming the role.
    if (!CustomRole::getRoleDescriptor(role, descriptor)) {
        response.setError("User role [" + role.str() + "] permissions are not loaded.", 500);
        return false;
    }
    response.setSuccess();
    response.setResult(descriptor.toJson()[KEY_PERMISSIONS]);
    return true;
}

}  // namespace GWX
}  // namespace NRV
