// Stand-ins; see Process/PendingServices.h.
#include "Process/PendingServices.h"

#include <cstdio>

#include "Process/StopFlag.h"
#include "nrv/Logger.h"

namespace {

// Sleeps in one-second steps until sleepUnlessStopping returns false, then ends with a null thread
// result.
void* idleUntilStopped() {
    while (sleepUnlessStopping(1000)) {
    }
    return nullptr;
}

}  // namespace

void* KelpThread(void*) { return idleUntilStopped(); }

void reportNetworkStatistics() {}

// Always fails, logging a warning each time.
bool kelpCheckIn() {
    NRV_LOG_WARNING("No cloud service client in this build; nothing to check in with");
    return false;
}

PellmarConsoleContext::PellmarConsoleContext() = default;
PellmarConsoleContext::~PellmarConsoleContext() = default;
// Does nothing.
void PellmarConsoleContext::start() {}

void* PellmarConsoleThread(void*) { return idleUntilStopped(); }
