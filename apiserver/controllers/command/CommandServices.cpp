// What the firmware and application commands ask of the device: free space
// and stopping or starting the services an upgrade does without.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

namespace {

// The existence check maps this path through Paths::map, but the shell line in runInBackground
// receives the path as written here; the same holds for NODE_RED_SCRIPT.
const char* const NETWORK_SERVER_SCRIPT = "/etc/init.d/radiocore";
const char* const NODE_RED_SCRIPT = "/etc/init.d/node-red";

// F_OK asks only whether the path exists, not whether it can be executed.
bool scriptExists(const char* script) { return ::access(Paths::map(script).c_str(), F_OK) == 0; }

// The trailing " &" makes the shell return as soon as the script is launched. The status returned
// is therefore the shell's own, and the callers' warnings report only a failed launch, never a
// script that failed later.
int runInBackground(const char* script, const char* action) {
    return NRV::System::runShell(NRV::System::shellCommand(script, {action}) + " &");
}

}  // namespace

// On failure, bytes is left untouched and errno is logged. f_bfree counts every free block,
// including those reserved for root. Both fields are widened before multiplying so the product
// cannot wrap in 32 bits: for example, 4096 × 3,000,000 blocks gives 12,288,000,000 bytes.
bool CommandController::getFreeSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs info;
    if (::statvfs(Paths::map(path).c_str(), &info) != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Failed to determine free space for path [%s]. Errno: %d", path.c_str(), errno);
        return false;
    }
    bytes = static_cast<uint64_t>(info.f_bsize) * static_cast<uint64_t>(info.f_bfree);
    return true;
}

void CommandController::setNetworkServerRunning(bool start) {
    // A device without the init script returns here with no log, so neither a start nor a stop is
    // attempted.
    if (!scriptExists(NETWORK_SERVER_SCRIPT)) return;
    if (start) {
        NRV_LOG_INFO("[CMDCTRLR] Starting Lora Network Server");
        const int result = runInBackground(NETWORK_SERVER_SCRIPT, "start");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to start Lora Network Server. Result : [%d]", result);
    } else {
        NRV_LOG_INFO("[CMDCTRLR] Stopping Lora Network Server");
        const int result = runInBackground(NETWORK_SERVER_SCRIPT, "stop");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to stop Lora Network Server. Result : [%d]", result);
    }
}

void CommandController::setNodeRedRunning(bool start) {
    const System system;
    // Two things gate the script: the capability check on the system model and the script's
    // presence. A missing capability skips the script even when it is installed.
    if (!system.hasCapability("nodeRed") || !scriptExists(NODE_RED_SCRIPT)) return;
    if (start) {
        NRV_LOG_INFO("[CMDCTRLR] Starting node-red");
        const int result = runInBackground(NODE_RED_SCRIPT, "start");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to start node-red. Result : [%d]", result);
    } else {
        NRV_LOG_INFO("[CMDCTRLR] Stopping node-red");
        // Stopping passes "killstop" to the script rather than "stop".
        const int result = runInBackground(NODE_RED_SCRIPT, "killstop");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to stop node-red. Result : [%d]", result);
    }
}

// Node-red is stopped before the network server, and startServices starts them in the same order.
void CommandController::stopServices() {
    setNodeRedRunning(false);
    setNetworkServerRunning(false);
}

void CommandController::startServices() {
    setNodeRedRunning(true);
    setNetworkServerRunning(true);
}

}  // namespace GWX
}  // namespace NRV
