// Small device actions: service restarts, restoring defaults and the log
// level. None of them reports failure: the tools run, and what they answer
// leaves no trace in the request's answer.
#include <nrv/Logger.h>
#include <nrv/System.h>

#include "controllers/command/CommandControllers.h"

namespace NRV {
namespace GWX {

namespace {

const char* const DDNS_SCRIPT = "/etc/init.d/ddns";
const char* const WIRELESS_SCRIPT = "/etc/init.d/wireless-conf";
const char* const RESET_DEFAULTS_TOOL = "reset-defaults";

// An init script action in the background.
void runInBackground(const char* script, const char* action) {
    NRV::System::runShell(NRV::System::shellCommand(script, {action}) + " &");
}

}  // namespace

void CommandController::updateDynamicDns(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] DDNS Update");
    runInBackground(DDNS_SCRIPT, "update");
}

void CommandController::resetWifi(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Resetting Wifi Modules");
    runInBackground(WIRELESS_SCRIPT, "restart");
}

void CommandController::resetBluetooth(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Resetting Bluetooth Modules");
    // Wi-Fi and Bluetooth share one module configuration.
    runInBackground(WIRELESS_SCRIPT, "restart");
}

void CommandController::restoreDefaults(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Restoring Defaults");
    // In the foreground: the reboot may only be scheduled once it is done.
    NRV::System::runShell(RESET_DEFAULTS_TOOL);
    scheduleReboot();
}

void CommandController::restoreFactoryDefaults(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Restoring Factory Defaults");
    NRV::System::runShell(std::string(RESET_DEFAULTS_TOOL) + " --hard");
    scheduleReboot();
}

void CommandController::setLogLevelWarning(const Json::Value&, const Json::Value&, const std::string&) {
    Logger::setPrintLevel(Logger::WARNING_LEVEL, false);
}

void CommandController::setLogLevelInfo(const Json::Value&, const Json::Value&, const std::string&) {
    Logger::setPrintLevel(Logger::INFO_LEVEL, false);
}

void CommandController::setLogLevelDebug(const Json::Value&, const Json::Value&, const std::string&) {
    Logger::setPrintLevel(Logger::DEBUG_LEVEL, false);
}

void CommandController::setLogLevelTrace(const Json::Value&, const Json::Value&, const std::string&) {
    Logger::setPrintLevel(Logger::TRACE_LEVEL, false);
}

}  // namespace GWX
}  // namespace NRV
