/*
 * The gateway's authorizer passes its session limit to the base class and gives each login a new
 * PAM authentication service. A user's role comes from the "users" collection of the configuration
 * database. When a session expires, the user's name goes to the command notifier.
 */
#include "session/GatewayAuthorizer.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/ConfigurationDatabase.h"
#include "core/Notifiers.h"
#include "session/PamAas.h"

namespace NRV {
namespace GWX {

Authorizer::Authorizer(int32_t maxSessions) : NRV::API::Authorizer(maxSessions) {}

Authorizer::~Authorizer() {
    // The monitor calls onSessionExpired; it must be gone before this part is.
    stopMonitor();
}

Authorizer::AASPointer Authorizer::createAAS(const std::string& userName, bool forceChange) {
    return std::make_shared<PamAAS>(userName, forceChange);
}

// Returns false only when no user has that name. A user without a text "permission" still returns
// true, but with role none.
bool Authorizer::getUserRole(const std::string& userName, NRV::API::UserRole& role) {
    Json::Value query(Json::objectValue);
    query["name"] = userName;
    const Json::Value user = Database::instance().query("users", query);
    if (user.isNull()) {
        NRV_LOG_WARNING("[GWX::Authorizer] User [%s] not found", NRV::Text::forLog(userName).c_str());
        return false;
    }
    // Reading a member of a value that is neither an object nor null fails in jsoncpp, so other
    // shapes use the null singleton.
    const Json::Value& permission = user.isObject() ? user["permission"] : Json::Value::nullSingleton();
    role = permission.isString() ? NRV::API::toUserRole(permission.asString()) : NRV::API::UserRole::none();
    return true;
}

void Authorizer::onSessionExpired(const NRV::API::Session& session) {
    Notifiers::instance().getCommandNotifier().notifySessionExpired(session.getUser());
}

}  // namespace GWX
}  // namespace NRV
