/*
 * Serves the "greTunnels" entry point. Listing is delegated to TunnelCommon with a check period of
 * 10. An add must first pass the shared tunnel limit for this platform. "Apply now" starts the
 * tunnel manager and the firewall initialisation in the background. Migration runs migrateElement
 * on each tunnel as the callback of TunnelCommon::migrate. That step disables tunnels whose name
 * is not a valid interface name, turns routes that name a network into explicit ip/mask pairs
 * taken from the delta's "networks", and makes sure both tunnel address fields exist.
 */
#include "controllers/network/GreTunnelsController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>

#include "controllers/network/TunnelCommon.h"
#include "controllers/network/TunnelLimit.h"
#include "controllers/network/TunnelNotice.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {

const std::string ENTRY_POINT = "greTunnels";
const std::string MODEL_NAME = "greTunnel";
const std::string TAG = "[GRETUNCNTR]";
const unsigned DEFAULT_CHECK_PERIOD = 10;

const std::string NAME = "name";
const std::string ENABLED = "enabled";
const std::string ROUTES = "routes";
const std::string NETWORK = "network";
const std::string NETWORKS = "networks";
const std::string TUNNEL_IP = "tunnelIp";
const std::string TUNNEL_MASK = "tunnelMask";
const std::string IP = "ip";
const std::string MASK = "mask";

const char* const TUNNEL_MANAGER = "tnlmngr";
const char* const FIREWALL_SCRIPT = "/usr/bin/firewall";

// The member as Model::numberToString renders it, or "" when the key is absent.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr ? NRV::API::Model::numberToString(*member) : std::string();
}

}  // namespace

GreTunnelsController::GreTunnelsController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

bool GreTunnelsController::doGet(const std::string& path, const Json::Value&) {
    return TunnelCommon::list(getReadDatabase(), path, DEFAULT_CHECK_PERIOD, "[GreTunnelsController]", "GRE",
                              response);
}

bool GreTunnelsController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // The limit is checked before the base add, so a refused add never reaches Controller::doAdd.
    if (!TunnelLimit::allowsAdd(platformKind(), getDatabase(), path, ENTRY_POINT, response)) return false;
    return Controller::doAdd(path, data, request);
}

uint8_t GreTunnelsController::platformKind() const { return TunnelLimit::platformKind(); }

bool GreTunnelsController::doApplyNow() {
    // The trailing " &" makes each command run in the background, so runShell does not wait for
    // it. The tunnel manager's status is ignored, and this method returns true in every case.
    NRV::System::runShell(NRV::System::shellCommand(TUNNEL_MANAGER, {}) + " &");
    if (NRV::System::runShell(NRV::System::shellCommand(FIREWALL_SCRIPT, {"--init"}) + " &") != 0)
        NRV_LOG_INFO("[CMDCTRLR]  An error occurred while re-running firewall rules");
    return true;
}

bool GreTunnelsController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // A model is created only when a model name is configured; otherwise TunnelCommon::migrate
    // receives a null model.
    NRV::AutoPtr<NRV::API::Model> model(getModelName().empty() ? nullptr : createModel());
    return TunnelCommon::migrate(getName(), getModelName(), model.get(), TAG, destination, delta,
                                 [&](Json::Value& element) { migrateElement(element, delta); });
}

void GreTunnelsController::migrateElement(Json::Value& element, const Json::Value& delta) {
    int32_t code = 0;
    std::string complaint;
    // A tunnel whose name fails the interface-name check is kept but disabled, and a notice and a
    // log line are written.
    if (!NRV::API::checkInterfaceName(element, NAME, code, complaint)) {
        const std::string name = textOf(element, NAME);
        postDisabledNotice(name, "WARNING: The GRE tunnel " + name + " has been disabled due to invalid configuration.");
        NRV_LOG_INFO("[GRETUNCNTR][MIGRATION] The GRE tunnel [%s] has been disabled due to invalid configuration.",
                     name.c_str());
        element[ENABLED] = false;
    }

    Json::Value* routes = NRV::API::findMember(element, ROUTES);
    const Json::Value* networks = NRV::API::findMember(delta, NETWORKS);
    if (routes != nullptr && routes->isArray()) {
        for (Json::Value& route : *routes) {
            if (!route.isObject() || !route.isMember(NETWORK)) continue;
            const std::string networkName = textOf(route, NETWORK);
            if (networks != nullptr && networks->isArray()) {
                // The loop does not stop at the first match, so when several networks share the
                // name, the last one wins. When none matches, the route ends up with neither
                // network nor ip/mask.
                for (const Json::Value& network : *networks) {
                    if (!network.isObject() || textOf(network, NAME) != networkName) continue;
                    route[IP] = network.get(IP, Json::Value());
                    route[MASK] = network.get(MASK, Json::Value());
                }
            }
            route.removeMember(NETWORK);
        }
    }

    // When either field is missing, both are set to "", which also clears a tunnelIp that was
    // present without a tunnelMask.
    if (!element.isMember(TUNNEL_IP) || !element.isMember(TUNNEL_MASK)) {
        element[TUNNEL_IP] = "";
        element[TUNNEL_MASK] = "";
    }
}

void GreTunnelsController::postDisabledNotice(const std::string& tunnelName, const std::string& text) {
    // The notice is keyed by "GRE" followed by the tunnel name.
    if (!TunnelNotice::post("GRE" + tunnelName, text))
        NRV_LOG_ERROR("[GRETUNCNTR][MIGRATION] Failed to send notification message.");
}

}  // namespace GWX
}  // namespace NRV
