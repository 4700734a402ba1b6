/*
 * This is the gateway's one session handler per process. It is made on first use under a
 * double-checked lock, and its two authorizers allow 10 browser and 25 agent sessions. Login,
 * logout and ban events are forwarded to the command notifier. Request filtering refuses methods
 * removed from the allowed set, and database reconciliation checks versions first, then verifies
 * contents.
 */
#include "session/GatewaySessionHandler.h"

#include <atomic>

#include "core/ConfigurationDatabase.h"
#include "core/Notifiers.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "session/GatewayAuthorizer.h"

namespace NRV {
namespace GWX {

namespace {

// Atomic so the common path in instance() reads it without taking the lock.
std::atomic<SessionHandler*> g_instance{nullptr};

// A function-local static, so the lock exists on first use whatever the order of static
// initialisation.
Lock& instanceLock() {
    static Lock lock;
    return lock;
}

CommandNotifier& commandNotifier() { return Notifiers::instance().getCommandNotifier(); }

}  // namespace

// The second load under the lock makes two threads that both saw null create only one handler.
SessionHandler& SessionHandler::instance() {
    SessionHandler* handler = g_instance.load();
    if (handler != nullptr) return *handler;
    LockGuard guard(instanceLock());
    handler = g_instance.load();
    if (handler == nullptr) {
        handler = new SessionHandler();
        g_instance.store(handler);
    }
    return *handler;
}

SessionHandler::SessionHandler() : SessionHandler(new Authorizer(WEB_SESSIONS), new Authorizer(AGENT_SESSIONS)) {}

SessionHandler::SessionHandler(NRV::API::Authorizer* webAuthorizer, NRV::API::Authorizer* agentAuthorizer)
    : NRV::API::SessionHandler(webAuthorizer, agentAuthorizer),
      m_allowedMethods{METHOD_GET, METHOD_PUT, METHOD_POST, METHOD_DELETE} {}

// The methods are kept in a set, so adding a present code or removing an absent one changes
// nothing.
void SessionHandler::allowRequestMethod(uint8_t method) { m_allowedMethods.insert(method); }

void SessionHandler::disallowRequestMethod(uint8_t method) { m_allowedMethods.erase(method); }

void SessionHandler::onLoginSuccess(const NRV::API::Session& session) { commandNotifier().notifyLoginSuccess(session); }

void SessionHandler::onLoginFailure(const NRV::API::Session& session) { commandNotifier().notifyLoginFailure(session); }

// Unlike the other hooks, only the user name is passed on.
void SessionHandler::onUserBanned(const NRV::API::Session& session) {
    commandNotifier().notifyUserBanned(session.getUser());
}

void SessionHandler::onLogout(const NRV::API::Session& session) { commandNotifier().notifyLogout(session); }

// For example, once DELETE is disallowed a remote DELETE gets 412, while the same request through
// the local socket passes.
bool SessionHandler::filterRequest() {
    if (m_allowedMethods.count(getMethodCode()) != 0 || isLoopbackRequest()) return true;
    response().setError("Request is not allowed", 412);
    return false;
}

// The migration controllers must be set before reconciling; contents are verified only if the
// versions reconcile.
bool SessionHandler::reconcileDatabase() {
    Database::setMigrationControllers(getControllerNames(), getControllerFactory());
    NRV_LOG_DEBUG("[SESSION] Reconciling Database Versions");
    if (!Database::reconcileVersions()) return false;
    NRV_LOG_DEBUG("[SESSION] Verifying Database Contents");
    return Database::verify();
}

void SessionHandler::onStop() { Database::instance().initialize(Json::Value()); }

}  // namespace GWX
}  // namespace NRV
