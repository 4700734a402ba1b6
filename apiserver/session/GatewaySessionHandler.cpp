#include "session/GatewaySessionHandler.h"

#include <atomic>

#include "nrv/Lock.h"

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

}  // namespace GWX
}  // namespace NRV
