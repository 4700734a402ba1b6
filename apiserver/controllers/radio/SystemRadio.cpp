/*
 * Keeps one SystemRadio for the process, created lazily with double-checked locking. The atomic
 * pointer is read without the lock on the common path, and read again under creationLock so two
 * first callers do not both create one. init() runs before the pointer is stored, so a caller on
 * the unlocked path only ever gets an initialised radio.
 */
#include "controllers/radio/SystemRadio.h"

#include <atomic>

#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

namespace {
Lock creationLock;
std::atomic<SystemRadio*> systemRadio{nullptr};
// Read only when an instance is created, so setDynamicPeriodMs() after that changes only the next
// radio made after a discard.
std::atomic<uint32_t> dynamicPeriodMs{RadioTimings().dynamicPeriodMs};
}  // namespace

SystemRadio& SystemRadio::instance() {
    SystemRadio* radio = systemRadio.load();
    if (radio != nullptr) return *radio;
    LockGuard guard(creationLock);
    radio = systemRadio.load();
    if (radio == nullptr) {
        RadioTimings timings;
        timings.dynamicPeriodMs = dynamicPeriodMs.load();
        radio = new SystemRadio(timings);
        radio->init(RADIO_AT_PORT);
        systemRadio.store(radio);
    }
    return *radio;
}

void SystemRadio::discardInstance() {
    // The lock keeps instance() from creating a radio while this one is being taken away. The null
    // left behind makes the next instance() build afresh.
    LockGuard guard(creationLock);
    // Its destructor stops the nodes' threads and the firmware job.
    delete systemRadio.exchange(nullptr);
}

void SystemRadio::setDynamicPeriodMs(uint32_t milliseconds) { dynamicPeriodMs.store(milliseconds); }

void SystemRadio::init(const std::string& port) {
    NRV_LOG_DEBUG("[SYSRADIO] Initializing ...");
    RadioInterface::init(port);
}

}  // namespace GWX
}  // namespace NRV
