#include "session/GatewaySessionHandler.h"

#include <atomic>

#include "core/ConfigurationDatabase.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

namespace {

std::atomic<SessionHandler*> g_instance{nullptr};

Lock& instanceLock() {
    static Lock lock;
    return lock;
}

}  // namespace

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
