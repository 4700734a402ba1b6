/*
 * The "firewall" model accepts the data only when "pptp" and "l2tp" are booleans. The controller
 * answers three fixed paths from live data and any other path from the read database.
 */
#include "controllers/network/Firewall.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "firewall";
const char* const KEY_PPTP = "pptp";
const char* const KEY_L2TP = "l2tp";
const char* const PATH_SUMMARY = "firewall/summary";
const char* const PATH_STATUS = "firewall/status";
const char* const PATH_DOWNLOAD_STATUS = "firewall/downloadStatus";

}  // namespace

Firewall::Firewall() : Model(Builder(NAME, NAME).resolveDefaults()) {}

Firewall::Firewall(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Firewall::~Firewall() = default;

bool Firewall::doValidate() { return validateBool(KEY_PPTP) && validateBool(KEY_L2TP); }

FirewallController::FirewallController() : Controller(Builder(NAME, NAME).build()) {}

FirewallController::~FirewallController() = default;

// The fixed paths are compared exactly first. Any other path, such as "firewall/pptp", falls
// through to a database lookup, and a null result answers 404.
bool FirewallController::doGet(const std::string& path, const Json::Value&) {
    if (path == PATH_SUMMARY) return getSummary();
    if (path == PATH_STATUS) return getStatus();
    if (path == PATH_DOWNLOAD_STATUS) return downloadStatus();
    const Json::Value node = getReadDatabase().get(path, Json::Value::nullSingleton());
    if (node.isNull()) {
        response.setError("Firewall [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(node);
    return true;
}

// This always answers success; the result is whatever buildSummary produces, and the same holds
// for getStatus with readStatus.
bool FirewallController::getSummary() {
    response.setSuccess();
    response.setResult(buildSummary());
    return true;
}

bool FirewallController::getStatus() {
    response.setSuccess();
    response.setResult(readStatus());
    return true;
}

}  // namespace GWX
}  // namespace NRV
