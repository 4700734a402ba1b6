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

Redundancy* createPrimaryRole() {
    NRV_LOG_WARNING("Redundancy roles are not part of this build; serving the gateway traffic alone");
    return new DisabledRedundancy();
}

Redundancy* createSecondaryRole() { return createPrimaryRole(); }

void* RedundancyPrimaryThread(void*) { return idleUntilStopped(); }

void* RedundancySecondaryThread(void*) { return idleUntilStopped(); }

bool writeForwarderConfiguration(ForwarderCard, const std::string& loraPath, const std::string&, const std::string&,
                                 const std::string&) {
    NRV_LOG_ERROR("Packet forwarder configuration for '%s' not written: no writer in this build", loraPath.c_str());
    return false;
}
