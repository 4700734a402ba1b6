// Stand-ins; see Process/PendingServices.h.
#include "Process/PendingServices.h"

#include <cstdio>

#include "Process/Redundancy.h"
#include "Process/StopFlag.h"
#include "nrv/Logger.h"

namespace {

void* idleUntilStopped() {
    while (sleepUnlessStopping(1000)) {
    }
    return nullptr;
}

}  // namespace

void* KelpThread(void*) { return idleUntilStopped(); }

void reportNetworkStatistics() {}

bool kelpCheckIn() {
    NRV_LOG_WARNING("No cloud service client in this build; nothing to check in with");
    return false;
}

Redundancy* createPrimaryRole() {
    NRV_LOG_WARNING("Redundancy roles are not part of this build; serving the gateway traffic alone");
    return new DisabledRedundancy();
}

Redundancy* createSecondaryRole() { return createPrimaryRole(); }

void* RedundancyPrimaryThread(void*) { return idleUntilStopped(); }

void* RedundancySecondaryThread(void*) { return idleUntilStopped(); }

PellmarConsoleContext::PellmarConsoleContext() = default;
PellmarConsoleContext::~PellmarConsoleContext() = default;
void PellmarConsoleContext::start() {}

void* PellmarConsoleThread(void*) { return idleUntilStopped(); }
