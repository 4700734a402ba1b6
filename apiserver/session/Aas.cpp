/*
 * Keeps a process-wide idle timeout and a replaceable millisecond clock, and measures each
 * service's idle time and age against them; touch() restarts the idle time.
 */
#include "session/Aas.h"

#include <atomic>

#include "nrv/Logger.h"
#include "nrv/System.h"

namespace NRV {
namespace API {

namespace {
std::atomic<uint64_t> timeoutMs{60000};
std::atomic<AAS::Clock> heldClock{nullptr};
}  // namespace

uint64_t AAS::nowMillis() {
    Clock clock = heldClock.load();
    return clock ? clock() : NRV::System::monoTimeMicros() / 1000;
}

void AAS::setClock(Clock clock) { heldClock.store(clock); }

void AAS::setTimeout(uint64_t milliseconds) { timeoutMs.store(milliseconds); }

uint64_t AAS::getTimeout() { return timeoutMs.load(); }

AAS::AAS() : m_created(nowMillis()), m_lastActivity(m_created) { NRV_LOG_DEBUG("[AAS] Create"); }

AAS::~AAS() { NRV_LOG_DEBUG("[AAS] Destroy"); }

void AAS::touch() { m_lastActivity = nowMillis(); }

uint64_t AAS::getTimeLeft() const {
    const uint64_t now = nowMillis();
    const uint64_t idle = now - m_lastActivity;
    const uint64_t timeout = getTimeout();
    // Checking before subtracting keeps the unsigned result from wrapping: with timeout 60000,
    // last activity 1000 and now 70000, idle is 69000 and 0 is returned.
    if (timeout < idle) return 0;
    return m_lastActivity + timeout - now;
}

bool AAS::isExpired() const { return getTimeLeft() == 0; }

uint64_t AAS::getAge() const { return nowMillis() - m_created; }

}  // namespace API
}  // namespace NRV
