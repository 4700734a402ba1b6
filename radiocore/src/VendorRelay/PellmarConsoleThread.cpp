// The relay thread.
#include "Process/HardwareFlags.h"
#include "Process/StopFlag.h"
#include "VendorRelay/PellmarConsole.h"

namespace {

// The stop flag is looked at this often while nothing is queued.
const uint64_t IDLE_WAIT_MS = 100;
const uint64_t STEP_PAUSE_MS = 200;

}  // namespace

void* PellmarConsoleThread(void*) {
    const HardwareFlags& hardware = hardwareFlags();
    const bool pause = !(hardware.gateway3Base && hardware.accessPoint3);
    while (!isProcessStopping()) {
        PellmarConsole* relay = currentPellmarConsole();
        if (relay == nullptr || !relay->waitForMessage(IDLE_WAIT_MS)) {
            if (relay == nullptr) sleepUnlessStopping(IDLE_WAIT_MS);
            continue;
        }
        relay->step();
        if (pause) sleepUnlessStopping(STEP_PAUSE_MS);
    }
    return nullptr;
}
