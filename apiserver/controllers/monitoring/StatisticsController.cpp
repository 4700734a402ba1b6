/*
 * Routes the statistics controller's requests. Its path-keyed tables map keys to gatherer and
 * updater methods, and old per-interface keys are rewritten to their new paths. A GET or
 * permission check first rewrites legacy keys through resolveLegacyPath. doGet then records the
 * "apply" and "refresh" flags, which gatherers read back through the accessors, and picks a
 * gatherer by the second path element, handing it the rest of the path. PUT reaches an updater
 * only for internal requests, and DELETE empties traffic folders by shell commands or resets the
 * LoRa statistics with radioctl.
 */
#include "controllers/monitoring/StatisticsController.h"

#include <algorithm>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/GpsThread.h"
#include "controllers/system/MaintenanceSettings.h"

namespace NRV {
namespace GWX {

namespace {

const char* const UNKNOWN_ACTION = "unknown action";

// Old per-interface keys: "eth0" is stats/iface/eth0, "eth0History" and
// "eth0Total" the traffic paths; "ppp" stands for "ppp0".
const std::map<std::string, std::string>& legacyAliases() {
    // Built once, on the first call, by an immediately invoked lambda; C++11 makes this local
    // static initialization thread-safe.
    static const std::map<std::string, std::string> aliases = [] {
        std::map<std::string, std::string> table;
        for (const char* name : {"eth0", "eth1", "eth2", "ppp", "wlan0", "wlan1", "swi1", "swi2", "swi3", "swi4",
                                 "swi5", "swi6", "swi7", "swi8"}) {
            const std::string key = name;
            // Only "ppp" is renamed, so "pppTotal" becomes "ifaceTotal/ppp0" while "wlan1" stays
            // "wlan1".
            const std::string target = key == "ppp" ? "ppp0" : key;
            // Three entries per name, 42 in all: "swi2" maps to "iface/swi2", "swi2History" to
            // "ifaceHistory/swi2" and "swi2Total" to "ifaceTotal/swi2".
            table[key] = "iface/" + target;
            table[key + "History"] = "ifaceHistory/" + target;
            table[key + "Total"] = "ifaceTotal/" + target;
        }
        return table;
    }();
    return aliases;
}

}  // namespace

StatisticsController::StatisticsController()
    : Controller(Builder("stats").build()), remoteManagementState(Json::objectValue) {
    // std::map keeps the keys sorted, and that sorted order is the key list a bare "stats" GET
    // returns.
    gatherers = {
        {"battery", &StatisticsController::getBatteryStats},
        {"bluetooth", &StatisticsController::getBluetoothStats},
        {"cpu", &StatisticsController::getCpuStats},
        {"dashboard", &StatisticsController::getDashboardStats},
        {"dns", &StatisticsController::getDnsServers},
        {"docker", &StatisticsController::getDockerStats},
        {"gps", &StatisticsController::getGpsStats},
        {"gre", &StatisticsController::getGreStats},
        {"iface", &StatisticsController::getInterfaceStats},
        {"ifaceHistory", &StatisticsController::getInterfaceHistory},
        {"ifaceTotal", &StatisticsController::getInterfaceTotal},
        {"ipsec", &StatisticsController::getIpsecStats},
        {"ipsecLinkStatus", &StatisticsController::getIpsecLinkStatus},
        {"lan0", &StatisticsController::getLanStats},
        {"lora", &StatisticsController::getLoraStats},
        {"loraNodes", &StatisticsController::getLoraNodes},
        {"memory", &StatisticsController::getMemoryStats},
        {"modbus", &StatisticsController::getModbusStats},
        {"ovpn", &StatisticsController::getOvpnStats},
        {"packages", &StatisticsController::getPackagesStats},
        {"radio", &StatisticsController::getRadioStats},
        {"radioFwuStatus", &StatisticsController::getRadioFwuStatus},
        {"radioPdpConfStatic", &StatisticsController::getPdpContextStats},
        {"radioSimStatus", &StatisticsController::getRadioSimStatus},
        {"remoteManagement", &StatisticsController::getRemoteManagementStats},
        {"serial", &StatisticsController::getSerialStats},
        {"service", &StatisticsController::getServiceStats},
        {"storage", &StatisticsController::getStorageStat},
    };
    updaters = {{"remoteManagement", &StatisticsController::updateRemoteManagementStats}};

    // Seeded here so a GET before any PUT still returns a complete object with "unknown" values.
    Json::Value& state = remoteManagementState["remoteManagement"];
    state["lastConnected"] = "unknown";
    state["status"] = "unknown";
    RemoteManagement settings;
    const unsigned queryInterval = settings.getQueryServerInterval();
    const unsigned gpsInterval = settings.getGpsDataInterval();
    // The shorter of the two intervals, with a GPS interval of 0 ignored: query 300 and GPS 60
    // give 60, query 300 and GPS 0 give 300.
    state["intervalSeconds"] = gpsInterval == 0 ? queryInterval : std::min(queryInterval, gpsInterval);

    // Obtains the GpsThread instance at construction, before any gatherer asks for it.
    GpsThread::instance();
}

StatisticsController::~StatisticsController() = default;

// The alias names without "ppp" and the Wi-Fi names; the "stats/ethHistory" DELETE clears exactly
// these.
const std::vector<std::string>& StatisticsController::wiredInterfaces() {
    static const std::vector<std::string> names = {"eth0", "eth1", "eth2", "swi1", "swi2", "swi3",
                                                   "swi4", "swi5", "swi6", "swi7", "swi8"};
    return names;
}

std::string StatisticsController::resolveLegacyPath(const std::string& path) {
    // The third element is passed on whole, so a deeper path stays one sub-path.
    const std::vector<std::string> elements = Text::split(path, '/', 3);
    if (elements.size() < 2) return path;
    // Only the second element is looked up, and whatever the first element was, the result starts
    // with "stats/": "stats/pppHistory/x" becomes "stats/ifaceHistory/ppp0/x".
    const auto alias = legacyAliases().find(elements[1]);
    if (alias == legacyAliases().end()) return path;
    std::string resolved = "stats/" + alias->second;
    // A trailing slash leaves an empty third element, which adds nothing: "stats/eth0/" becomes
    // "stats/iface/eth0".
    if (elements.size() > 2 && !elements[2].empty()) resolved += "/" + elements[2];
    return resolved;
}

bool StatisticsController::isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                                       const Json::Value& request) {
    // Checking the rewritten path gives a legacy key the same permission rules as the path it
    // stands for.
    return NRV::API::Controller::isPermitted(operation, role, resolveLegacyPath(path), request);
}

bool StatisticsController::doGet(const std::string& path, const Json::Value& request) {
    // A non-object request, such as a bare GET with no body, yields null here, so both flags end
    // up false.
    const Json::Value& apply = request.isObject() ? request["apply"] : Json::Value::nullSingleton();
    const Json::Value& refresh = request.isObject() ? request["refresh"] : Json::Value::nullSingleton();
    // Both flags are set on every GET, so a previous request's values never carry over.
    waitFlag = apply.isString() && apply.asString() == "now";
    refreshFlag = refresh.isString() && refresh.asString() == "true";

    const std::vector<std::string> elements = Text::split(resolveLegacyPath(path), '/', 3);
    response.setSuccess();
    // A path with no second element, such as "stats" alone, lists the gatherer keys instead of
    // gathering.
    if (elements.size() < 2) {
        Json::Value keys(Json::arrayValue);
        for (const auto& entry : gatherers) keys.append(entry.first);
        response.setResult(keys);
        return true;
    }
    const auto gatherer = gatherers.find(elements[1]);
    if (gatherer == gatherers.end()) {
        NRV_LOG_ERROR("[CMDCTRLR] Unknown action [%s]", NRV::Text::forLog(elements[1]).c_str());
        response.setError(UNKNOWN_ACTION, 400);
        return false;
    }
    Json::Value answer;
    (this->*gatherer->second)(answer, elements.size() > 2 ? elements[2] : std::string(), request);
    response.setResult(std::move(answer));
    // The result is set even when the gatherer reported an error, and the return value follows
    // that error.
    return response.isSuccess();
}

bool StatisticsController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (!isInternalRequest(request)) {
        response.setError("StatisticsController does not handle put.", 405);
        return false;
    }
    // Legacy aliases are not applied here; only the last element counts, so any path ending in
    // "remoteManagement" reaches the updater.
    const std::vector<std::string> elements = Text::split(path, '/');
    const std::string command = elements.empty() ? std::string() : elements.back();
    const auto updater = updaters.find(command);
    if (updater == updaters.end()) {
        NRV_LOG_ERROR("[STATSCTRLR] Unknown command [%s]", NRV::Text::forLog(command).c_str());
        response.setError("unknown command", 500);
        return false;
    }
    // Success is set first so that the updater only needs to touch the response when it fails.
    response.setSuccess();
    (this->*updater->second)(data);
    return response.isSuccess();
}

bool StatisticsController::doAdd(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError("StatisticsController does not handle post.", 405);
    return false;
}

// Only these four exact paths are accepted; the request body is not read.
bool StatisticsController::doRemove(const std::string& path, const Json::Value&) {
    std::vector<std::string> interfaces;
    bool lora = false;
    if (path == "stats/wifiHistory") {
        interfaces = {"wlan0", "wlan1"};
    } else if (path == "stats/cellHistory") {
        interfaces = {"ppp0"};
    } else if (path == "stats/ethHistory") {
        interfaces = wiredInterfaces();
    } else if (path == "stats/lora") {
        lora = true;
    } else {
        response.setError("StatisticsController does not handle delete.", 405);
        return false;
    }

    bool failed = false;
    if (lora) {
        // Any non-zero exit status from radioctl counts as a failure.
        failed = System::execute("radioctl", {"--stats-reset"}) != 0;
    } else if (path == "stats/ethHistory") {
        // Every wired interface is cleared, whichever of them fails.
        for (const std::string& name : interfaces) {
            if (clearTraffic(name)) continue;
            failed = true;
            NRV_LOG_DEBUG("[StatisticsController] The command is failed.\n");
        }
    } else {
        // One chain: the first failure ends it.
        for (const std::string& name : interfaces) {
            if (clearTraffic(name)) continue;
            failed = true;
            break;
        }
    }
    if (failed) {
        // The ethHistory loop already logged each failed interface, so it is skipped here to avoid
        // a second log line.
        if (path != "stats/ethHistory") NRV_LOG_DEBUG("[StatisticsController] The command is failed.\n");
        response.setError("statistics reset failed", 500);
        return false;
    }
    response.setSuccess();
    return true;
}

// True only when the whole chain exits with status 0.
bool StatisticsController::clearTraffic(const std::string& interfaceName) {
    // One shell for the three: "&&" ends the chain at the first failure.
    return System::runShell(getTrafficHistoryClearCommand(interfaceName) + " && " +
                            getTrafficTodayClearCommand(interfaceName) + " && " +
                            getTrafficTotalClearCommand(interfaceName)) == 0;
}

}  // namespace GWX
}  // namespace NRV
