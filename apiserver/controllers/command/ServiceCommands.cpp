// Commands that start, stop, probe or switch off services of the device:
// Node-RED, the cellular PPP link, the radio itself, the WAN links, the
// user-defined firewall rules and the custom-application lock. The two that
// switch things off after a security event act only for the device's own
// programs. Failures of the shell lines are logged and never change the
// answer.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/apps/CustomAppsConfigController.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/monitoring/SelfDiagnostic.h"
#include "controllers/network/FiltersController.h"
#include "controllers/network/NatController.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppController.h"
#include "controllers/radio/WifiController.h"
#include "controllers/radio/WifiKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/GatewayModel.h"
#include "session/LogRedaction.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NODE_RED_SCRIPT = "/etc/init.d/node-red";
const char* const PPP_SCRIPT = "/etc/init.d/ppp";
const char* const WIRELESS_SCRIPT = "/etc/init.d/wireless-conf";
const char* const FIREWALL_TOOL = "/usr/bin/firewall";
const char* const PPP_TRACE_FILE = "/var/log/ppp_trace";
const char* const RADIO_RESET_FILE = "/sys/devices/platform/nrv-io/radio-reset";
const char* const VIOLATION_SUFFIX = " disabled by security violation";

std::atomic<unsigned> nodeRedPort{1881};
std::atomic<unsigned> modemResetWaitSeconds{20};

const NRV::API::UserRole& admin() { return NRV::API::UserRole::admin(); }

// An init script action in the background; the shell's result.
int runInBackground(const char* script, const char* action) {
    return NRV::System::runShell(NRV::System::shellCommand(script, {action}) + " &");
}

bool isTrue(const Json::Value& value) { return value.isBool() && value.asBool(); }

// Appends the two reset lines to the PPP trace, each stamped with the local
// time of day.
void traceModemReset() {
    std::FILE* trace = NRV::Logger::openFile(Paths::map(PPP_TRACE_FILE));
    if (trace == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::fprintf(trace, "%d:%d:%d:   CommmandController:Reset modem called\n", local.tm_hour, local.tm_min,
                 local.tm_sec);
    std::fprintf(trace, "%d:%d:%d:   CommmandController:Modem Hang-up\n", local.tm_hour, local.tm_min,
                 local.tm_sec);
    std::fclose(trace);
}

// Copies a failed neighbour answer (envelope and code) into `response`
// after logging `what` with its error text.
void passFailureOn(NRV::API::Response& response, const NRV::API::Response& answer, const char* what) {
    NRV_LOG_ERROR("[CMDCTRLR] %s: %s", what, answer.getErrorText().c_str());
    response = answer;
}

}  // namespace

void CommandController::setNodeRedPort(unsigned port) { nodeRedPort.store(port); }

void CommandController::setModemResetWaitSeconds(unsigned seconds) { modemResetWaitSeconds.store(seconds); }

// ---- Node-RED -------------------------------------------------------------------

void CommandController::restartNodeRed(const Json::Value&, const Json::Value&, const std::string&) {
    const System system;
    if (!system.hasCapability("nodeRed")) return;
    NRV_LOG_INFO("[CMDCTRLR]Restarting Node-RED");
    runInBackground(NODE_RED_SCRIPT, "restart");
}

void CommandController::checkNodeRedStatus(const Json::Value&, const Json::Value&, const std::string&) {
    const System system;
    NRV_LOG_INFO("[CMDCTRLR]Checking Node-RED status.");
    bool up = system.hasCapability("nodeRed");
    if (up) {
        // Node-RED answers on loopback within a second when it runs.
        const std::string address = "http://127.0.0.1:" + std::to_string(nodeRedPort.load());
        std::string ignored;
        up = NRV::System::execute("curl", {"-m", "1", "-s", address}, ignored) == 0;
    }
    if (!up) {
        NRV_LOG_INFO("[CMDCTRLR]Node Red is down.");
        response.setError("Node-RED is down.", 500);
        return;
    }
    NRV_LOG_INFO("[CMDCTRLR]Node Red is up.");
}

// ---- The PPP link and the radio --------------------------------------------------

std::string CommandController::pppCommandLine(const Json::Value& ppp, const std::string& action) {
    Json::Value settings(Json::objectValue);
    settings["enabled"] = isTrue(ppp.isObject() ? ppp["enabled"] : Json::Value());
    const Json::Value& keepAlive = ppp.isObject() ? ppp["keepAlive"] : Json::Value::null;
    settings["keepAlive"]["enabled"] = isTrue(keepAlive.isObject() ? keepAlive["enabled"] : Json::Value());
    // The JSON sits inside the double quotes of the eval: its own double
    // quotes need a backslash. Only two booleans go in, so nothing else
    // of the settings reaches the shell.
    std::string escaped;
    for (char c : NRV::compactJson(settings)) {
        if (c == '"') escaped += '\\';
        escaped += c;
    }
    return "eval \"" + Paths::map(PPP_SCRIPT) + " " + action + " '" + escaped + "'\" &";
}

std::string CommandController::buildPppCommand(const std::string& action) {
    const Ppp ppp;
    return pppCommandLine(ppp, action);
}

void CommandController::startPpp(const Json::Value&, const Json::Value&, const std::string&) {
    const std::string line = buildPppCommand("start");
    NRV_LOG_DEBUG("PPP Start - command : %s\n", line.c_str());
    NRV::System::runShell(line);
}

void CommandController::stopPpp(const Json::Value&, const Json::Value&, const std::string&) {
    const std::string line = buildPppCommand("stop");
    NRV_LOG_DEBUG("PPP Stop - command : %s\n", line.c_str());
    NRV::System::runShell(line);
}

void CommandController::togglePpp(const Json::Value& data, const Json::Value& request, const std::string& argument) {
    if (NRV::System::runShell("ps -A | grep pppd") != 0) {
        startPpp(data, request, argument);
    } else {
        stopPpp(data, request, argument);
    }
}

void CommandController::resetModem(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Resetting Modem");
    traceModemReset();
    // The board I/O driver power-cycles the radio on this write.
    std::FILE* reset = std::fopen(Paths::map(RADIO_RESET_FILE).c_str(), "we");
    if (reset != nullptr) {
        std::fputs("0\n", reset);
        std::fclose(reset);
    } else {
        NRV_LOG_WARNING("[CMDCTRLR] Unable to open the radio reset file");
    }
    // The client is answered once the radio is back.
    std::this_thread::sleep_for(std::chrono::seconds(modemResetWaitSeconds.load()));
}

// ---- Reactions to a security event -------------------------------------------------

void CommandController::disableWans(const Json::Value&, const Json::Value& request, const std::string&) {
    PppController pppController;
    WifiController wifiController;
    if (!isInternalRequest(request)) return;
    NRV_LOG_INFO("[CMDCTRLR] Disabling WAN interfaces");
    Json::Value jPpp = pppController.get(admin(), "ppp", Json::Value()).getResult();
    Json::Value jWifi = wifiController.get(admin(), "wifi", Json::Value()).getResult();
    // The link settings hold the SIM PIN and passwords: never logged.
    NRV_LOG_DEBUG("[CMDCTRLR] jPpp: %s",
                  NRV::Text::forLog(NRV::API::LogRedaction::redactJson(jPpp).toStyledString()).c_str());
    NRV_LOG_DEBUG("[CMDCTRLR] jWifi: %s",
                  NRV::Text::forLog(NRV::API::LogRedaction::redactJson(jWifi).toStyledString()).c_str());

    if (jPpp.isObject() && isTrue(jPpp["enabled"])) {
        jPpp["enabled"] = false;
        pppController.edit(admin(), "ppp", jPpp, request);
        persistDatabase();
        syncLegacyConfigs();
        NRV_LOG_INFO("[CMDCTRLR] Stop PPP Interface");
        if (runInBackground(PPP_SCRIPT, "stop") != 0)
            NRV_LOG_INFO("[CMDCTRLR] An error occurred while disabling the ppp interface");
    }
    if (jWifi.isObject() && jWifi["client"].isObject() && isTrue(jWifi["client"]["enabled"])) {
        jWifi["client"]["enabled"] = false;
        // What the read adds (the last scan, the chip facts) is no setting.
        for (const std::string& readOnly : {WifiKeys::KEY_NETWORKS, WifiKeys::KEY_CHIP_TYPE, WifiKeys::KEY_DUAL_BAND})
            jWifi.removeMember(readOnly);
        wifiController.edit(admin(), "wifi", jWifi, request);
        persistDatabase();
        syncLegacyConfigs();
        NRV_LOG_INFO("[CMDCTRLR] Stop WLAN Interface");
        runInBackground(WIRELESS_SCRIPT, "restart");
    }
}

void CommandController::disableUserFirewallRules(const Json::Value&, const Json::Value& request, const std::string&) {
    FiltersController filtersController;
    NatController natController;
    if (!isInternalRequest(request)) return;
    NRV_LOG_INFO("[CMDCTRLR] Disabling User-Defined Firewall Rules");
    const NRV::API::Response filtersAnswer = filtersController.get(admin(), "filters", Json::Value());
    const NRV::API::Response natAnswer = natController.get(admin(), "nat", Json::Value());
    NRV_LOG_DEBUG("[CMDCTRLR] respFilter: %s", NRV::Text::forLog(filtersAnswer.toStyledString()).c_str());
    NRV_LOG_DEBUG("[CMDCTRLR] respNat: %s", NRV::Text::forLog(natAnswer.toStyledString()).c_str());
    Json::Value jFilters = filtersAnswer.getResult();
    Json::Value jNat = natAnswer.getResult();
    for (Json::Value* rules : {&jFilters, &jNat}) {
        if (!rules->isArray()) continue;
        for (Json::Value& rule : *rules) {
            if (!rule.isObject()) continue;
            rule["enabled"] = false;
            const Json::Value& description = rule["description"];
            const std::string marked =
                (description.isString() ? description.asString() : std::string()) + VIOLATION_SUFFIX;
            // A description the rules would refuse as too long would keep
            // every rule enabled: such a rule is disabled with its text as
            // it stands.
            if (marked.size() <= Model::MAX_STRING_LENGTH) rule["description"] = marked;
        }
    }
    const NRV::API::Response filtersEdit = filtersController.edit(admin(), "filters", jFilters, request);
    if (filtersEdit.isError())
        NRV_LOG_ERROR("[CMDCTRLR] Failed to disable the filter rules: %s", filtersEdit.getErrorText().c_str());
    const NRV::API::Response natEdit = natController.edit(admin(), "nat", jNat, request);
    if (natEdit.isError())
        NRV_LOG_ERROR("[CMDCTRLR] Failed to disable the NAT rules: %s", natEdit.getErrorText().c_str());
    persistDatabase();
    syncLegacyConfigs();
    if (runInBackground(FIREWALL_TOOL, "--init") != 0)
        NRV_LOG_INFO("[CMDCTRLR]  An error occurred while disabling the user-defined firewall rules");
}

// ---- Custom applications ---------------------------------------------------------------

void CommandController::allowCustomApps(const Json::Value&, const Json::Value& request, const std::string&) {
    NRV_LOG_WARNING("[CMDCTRLR] Allow custom apps requested.");
    CustomAppsConfigController customApps;
    const NRV::API::Response settings = customApps.get(admin(), "customAppsConfig", Json::Value());
    if (settings.isError()) {
        passFailureOn(response, settings, "Failed to obtain custom apps model");
        return;
    }
    if (isTrue(settings.getResult()["allowed"])) {
        NRV_LOG_ERROR("[CMDCTRLR] Custom applications are already allowed.");
        response.setError("Custom applications are already allowed.", 400);
        return;
    }
    SelfDiagnosticController selfDiagnostic;
    const NRV::API::Response diagnostics = selfDiagnostic.get(admin(), "selfDiagnostic", Json::Value());
    if (diagnostics.isError()) {
        passFailureOn(response, diagnostics, "Failed to obtain self-diagnostic model");
        return;
    }
    Json::Value watchdogs = diagnostics.getResult();
    for (const char* watchdog : {"resourceOveruse", "securityViolation", "flashMemoryViolation"})
        watchdogs[watchdog]["enabled"] = false;
    const NRV::API::Response disabled = selfDiagnostic.edit(admin(), "selfDiagnostic", watchdogs, request);
    if (disabled.isError()) {
        passFailureOn(response, disabled, "Failed to disable self-diagnostic features");
        return;
    }
    Json::Value allowed(Json::objectValue);
    allowed["allowed"] = true;
    const Json::Value& enable = request.isObject() ? request["enable"] : Json::Value::null;
    allowed["enabled"] = enable.isString() && enable.asString() == "true";
    const NRV::API::Response stored = customApps.edit(admin(), "customAppsConfig", allowed, request);
    if (stored.isError()) {
        passFailureOn(response, stored, "Failed to allow custom applications");
        return;
    }
    persistDatabase();
    syncLegacyConfigs();
    scheduleReboot();
    NRV_LOG_INFO("[CMDCTRLR] Allow custom apps request succedded.");
}

}  // namespace GWX
}  // namespace NRV
