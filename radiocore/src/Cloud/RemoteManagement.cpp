/*
 * Turns the remote-management settings of a check-in answer into a run of an external update tool.
 * applyRemoteManagement does nothing unless the kelpFleetora config flag and the quilloraPlatform
 * hardware flag are both set and the settings are an object. When "enabled" is not a boolean, the
 * tool runs with "false" alone. Otherwise it runs only when the account key or server name differs
 * from what curl reads from the local management API. The tool runs on a detached thread, so the
 * caller returns at once and a failure is only logged.
 */
#include "Cloud/RemoteManagement.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Process/HardwareFlags.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/DefaultJson.h"

namespace {

const char* const UPDATE_TOOL = "update_remote_management";
// The management API's local socket: requests there are the device's own
// and need no login.
const char* const API_SOCKET = "/var/run/api/http.sock";
const char* const HTTPS_PREFIX = "https://";

bool fleetoraEnabled() {
    const Json::Value& config = networkServerConfig();
    // Any value other than a boolean true, such as 1 or "true", leaves the feature off.
    if (!config.isObject() || !config.isMember("network") || !config["network"].isObject()) return false;
    const Json::Value& value = config["network"]["kelpFleetora"];
    return value.isBool() && value.asBool();
}

// The "result" of a GET of the management API; "" when it cannot be read.
std::string readApiSetting(const std::string& apiPath) {
    std::string output;
    const int status = NRV::System::execute(
        "curl", {"-s", "--max-time", "10", "--unix-socket", NRV::Paths::map(API_SOCKET), "http://localhost" + apiPath}, output);
    // An unreadable setting yields "", which differs from any non-empty key, so the tool then
    // runs.
    if (status != 0) return std::string();
    Json::Value answer;
    if (!NRV::parseJson(output, answer) || !answer.isObject())
        return std::string();
    const Json::Value& result = answer["result"];
    return result.isString() ? result.asString() : std::string();
}

std::string withoutHttpsPrefixes(std::string text) {
    while (text.compare(0, std::string(HTTPS_PREFIX).size(), HTTPS_PREFIX) == 0)
        text.erase(0, std::string(HTTPS_PREFIX).size());
    return text;
}

// The tool restarts services and may take long; the replies of the
// service keep flowing meanwhile.
void runUpdateTool(const std::vector<std::string>& arguments) {
    // The arguments are captured by copy because the caller's temporary vector is gone once this
    // returns; nothing joins the thread.
    std::thread([arguments] {
        const int status = NRV::System::execute(UPDATE_TOOL, arguments);
        if (status != 0) NRV_LOG_ERROR("%s ended with status %d", UPDATE_TOOL, status);
    }).detach();
}

}  // namespace

void applyRemoteManagement(const Json::Value& settings) {
    if (!fleetoraEnabled() || !hardwareFlags().quilloraPlatform || !settings.isObject()) return;
    const Json::Value& enabled = settings["enabled"];
    if (!enabled.isBool()) {
        runUpdateTool({"false"});
        return;
    }
    const Json::Value& accountKey = settings["account_key"];
    const Json::Value& serverName = settings["server_name"];
    const Json::Value& appStoreUrl = settings["app_store_url"];
    if (!accountKey.isString() || !serverName.isString() || !appStoreUrl.isString()) {
        NRV_LOG_INFO("Invalid Fleet Ora key or server name");
        return;
    }
    const std::string server = withoutHttpsPrefixes(serverName.asString());
    const std::string currentKey = readApiSetting("/api/remoteManagement/accountKey");
    const std::string currentServer = withoutHttpsPrefixes(readApiSetting("/api/remoteManagement/serverName"));
    // Only the key and the stripped server are compared, so a change to enabled or to the app
    // store URL alone runs nothing.
    if (currentKey == accountKey.asString() && currentServer == server) {
        NRV_LOG_INFO("Remote management is configured with correct settings");
        return;
    }
    runUpdateTool({enabled.asBool() ? "true" : "false", accountKey.asString(), server, appStoreUrl.asString()});
}
