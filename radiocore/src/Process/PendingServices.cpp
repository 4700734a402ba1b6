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

void* ConsoleThread(void*) { return idleUntilStopped(); }

void* RemoteCliThread(void*) { return idleUntilStopped(); }

void consoleWrite(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void* KelpThread(void*) { return idleUntilStopped(); }

void reportNetworkStatistics() {}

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

bool writeForwarderConfiguration(ForwarderCard, const std::string& loraPath, const std::string&, const std::string&,
                                 const std::string&) {
    NRV_LOG_ERROR("Packet forwarder configuration for '%s' not written: no writer in this build", loraPath.c_str());
    return false;
}
