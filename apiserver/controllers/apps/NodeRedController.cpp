/*
 * Starts or stops Node-RED and its tunnel after an edit unless the client defers it. isSupported
 * hides the entry point on devices without the capability.
 */
#include "controllers/apps/NodeRedController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>

#include "controllers/apps/NodeRed.h"
#include "controllers/system/SystemSettings.h"
#include "core/FieldValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NODE_RED_SCRIPT = "/etc/init.d/node-red";
const char* const TUNNEL_SCRIPT = "/etc/init.d/node-red-stunnel";

// The init script action in the background; its shell's exit status.
int runInitScript(const char* script, const char* action) {
    // The trailing "&" backgrounds the script, so 0 means the shell started it and says nothing of
    // how the script ends.
    return NRV::System::runShell(NRV::System::shellCommand(script, {action}) + " &");
}

}  // namespace

NodeRedController::NodeRedController() : Controller(Builder("nodeRed", "nodeRed").build()) {}

NodeRedController::~NodeRedController() = default;

bool NodeRedController::isSupported(const std::string&, const Json::Value&) {
    return System().hasCapability(SystemRecord::CAPABILITY_NODE_RED);
}

bool NodeRedController::isApplyLater(const Json::Value& request) {
    // checkString's error code and text are discarded; only whether it passes matters here.
    int32_t code = 0;
    std::string ignored;
    if (!NRV::API::checkString(request, "apply", NRV::API::Model::MAX_STRING_LENGTH, code, ignored)) return false;
    // The comparison is exact: "Later" or "LATER" applies at once.
    return request["apply"].asString() == "later";
}

bool NodeRedController::postEdit(const std::string&, const Json::Value&, const Json::Value& request) {
    if (isApplyLater(request)) return true;
    // The edit's answer stands whatever the services do.
    return doApplyNow();
}

bool NodeRedController::doApplyNow() {
    // A freshly built NodeRed decides, so the value the edit just stored is what counts.
    if (NodeRed().isEnabled()) {
        NRV_LOG_INFO("[NRCTRLR] Starting Node-RED");
        // With && a failed tunnel launch means Node-RED is not started.
        return runInitScript(TUNNEL_SCRIPT, "start") == 0 && runInitScript(NODE_RED_SCRIPT, "start") == 0;
    }
    NRV_LOG_INFO("[NRCTRLR] Stopping Node-RED");
    // Stopping mirrors starting: Node-RED goes first, and the tunnel is stopped only if that
    // launch succeeded.
    return runInitScript(NODE_RED_SCRIPT, "stop") == 0 && runInitScript(TUNNEL_SCRIPT, "stop") == 0;
}

}  // namespace GWX
}  // namespace NRV
