/*
 * Runs the idle monitor, a thread that every 500 ms takes the authorizer's lock and ends the
 * sessions idle past the timeout. Each ended session leaves all three stores and is handed to
 * onSessionExpired.
 */
#include "session/Authorizer.h"

namespace NRV {
namespace API {

namespace {

const uint32_t MONITOR_PERIOD_MS = 500;

}  // namespace

Authorizer::AuthorizerMonitor::AuthorizerMonitor(Authorizer& authorizer)
    : Thread("authorizer_monitor", true), m_authorizer(authorizer) {}

Authorizer::AuthorizerMonitor::~AuthorizerMonitor() {
    stop();
    wait();
}

void Authorizer::AuthorizerMonitor::run() {
    while (!isCanceled()) {
        {
            LockGuard guard(*m_authorizer.m_lock);
            m_authorizer.expireSessions();
        }
        // The sleep happens outside the lock, so requests are not held up between passes.
        sleep(MONITOR_PERIOD_MS);
    }
}

void Authorizer::expireSessions() {
    LockGuard guard(*m_lock);
    if (m_timeout <= 0)
        return;
    const uint32_t now = nowSeconds();
    const uint64_t timeout = static_cast<uint64_t>(m_timeout);
    for (auto entry = m_lastAccess.begin(); entry != m_lastAccess.end();) {
        // Summed in 64 bits so a last access near the top of the range
        // cannot wrap round and look long expired.
        if (static_cast<uint64_t>(entry->second) + timeout >= now) {
            ++entry;
            continue;
        }
        const std::string token = entry->first;
        m_services.erase(token);
        Json::Value removed;
        if (m_sessions.isObject())
            m_sessions.removeMember(token, &removed);
        entry = m_lastAccess.erase(entry);
        // Called with the lock still held, after the token has left all three stores.
        onSessionExpired(Session(removed));
    }
}

}  // namespace API
}  // namespace NRV
