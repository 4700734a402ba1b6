// Helpers of the commands that stop services around an upgrade and check the
// room left for an upload.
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

// Every use checks first, through exists, that this script is present on the board.
const char* const NETWORK_SERVER_SCRIPT = "/etc/init.d/radiocore";
const char* const NODE_RED_SCRIPT = "/etc/init.d/node-red";

// F_OK tests only that the mapped path exists, not whether it can be run.
bool exists(const char* boardPath) { return ::access(Paths::map(boardPath).c_str(), F_OK) == 0; }

// The init script action in the background; its shell's result.
int runInitScript(const char* script, const char* action) {
    // The trailing " &" sends the action to the background, so the result is the status of the
    // launching shell, not the script's own exit status.
    return NRV::System::runShell(NRV::System::shellCommand(script, {action}) + " &");
}

}  // namespace

// `bytes` is written only on success; on failure it keeps the caller's value.
bool CommandController::getFreeSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs stats {};
    if (::statvfs(Paths::map(path).c_str(), &stats) != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Failed to determine free space for path [%s]. Errno: %d", path.c_str(), errno);
        return false;
    }
    // The free blocks include those kept for the super-user; they are
    // counted in fragment-size units.
    bytes = static_cast<uint64_t>(stats.f_frsize) * static_cast<uint64_t>(stats.f_bfree);
    return true;
}

void CommandController::setNetworkServerRunning(bool start) {
    // A board without the script returns silently, with nothing logged.
    if (!exists(NETWORK_SERVER_SCRIPT)) return;
    if (start) {
        NRV_LOG_INFO("[CMDCTRLR] Starting Lora Network Server");
        const int result = runInitScript(NETWORK_SERVER_SCRIPT, "start");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to start Lora Network Server. Result : [%d]", result);
    } else {
        NRV_LOG_INFO("[CMDCTRLR] Stopping Lora Network Server");
        const int result = runInitScript(NETWORK_SERVER_SCRIPT, "stop");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to stop Lora Network Server. Result : [%d]", result);
    }
}

void CommandController::setNodeRedRunning(bool start) {
    const System system;
    // Both the nodeRed capability and the init script are required; without either, nothing is
    // done.
    if (!system.hasCapability("nodeRed") || !exists(NODE_RED_SCRIPT)) return;
    if (start) {
        NRV_LOG_INFO("[CMDCTRLR] Starting node-red");
        const int result = runInitScript(NODE_RED_SCRIPT, "start");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to start node-red. Result : [%d]", result);
    } else {
        NRV_LOG_INFO("[CMDCTRLR] Stopping node-red");
        // Stopping uses the script's "killstop" action rather than "stop".
        const int result = runInitScript(NODE_RED_SCRIPT, "killstop");
        if (result != 0) NRV_LOG_WARNING("[CMDCTRLR] Unable to stop node-red. Result : [%d]", result);
    }
}

// Node-RED is stopped before the network server, and startServices starts them in the same order.
// Failures are only logged, so callers get no result.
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
