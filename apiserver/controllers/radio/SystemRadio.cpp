#include "controllers/radio/SystemRadio.h"

#include <atomic>

#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

namespace {
Lock creationLock;
std::atomic<SystemRadio*> systemRadio{nullptr};
}  // namespace

SystemRadio& SystemRadio::instance() {
    SystemRadio* radio = systemRadio.load();
    if (radio != nullptr) return *radio;
    LockGuard guard(creationLock);
    radio = systemRadio.load();
    if (radio == nullptr) {
        radio = new SystemRadio();
        radio->init(RADIO_AT_PORT);
        systemRadio.store(radio);
    }
    return *radio;
}

void SystemRadio::discardInstance() {
    LockGuard guard(creationLock);
    // Its destructor stops the nodes' threads and the firmware job.
    delete systemRadio.exchange(nullptr);
}

void SystemRadio::init(const std::string& port) {
    NRV_LOG_DEBUG("[SYSRADIO] Initializing ...");
    RadioInterface::init(port);
}

}  // namespace GWX
}  // namespace NRV
