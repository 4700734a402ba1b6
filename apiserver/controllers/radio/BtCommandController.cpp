#include "controllers/radio/BtCommandController.h"

#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>
#include <nrv/btlist/BtList.h>

namespace NRV {
namespace GWX {

namespace {

const char* const SCAN_ON = "scan_on";
const char* const SCAN_OFF = "scan_off";

// The command name and parameter of "btCommand/<name>/<parameter>".
void splitCommand(const std::string& path, std::string& name, std::string& parameter) {
    // Parts that are absent become empty strings, so a path of just "btCommand" gives an empty
    // name and parameter.
    const std::vector<std::string> parts = Text::split(path, '/', 3);
    name = parts.size() > 1 ? parts[1] : std::string();
    parameter = parts.size() > 2 ? parts[2] : std::string();
}

}  // namespace

BtCommandController::BtCommandController() : Controller(Builder("btCommand").build()) {
    m_postCommands[SCAN_ON] = &BtCommandController::scanOn;
    m_postCommands[SCAN_OFF] = &BtCommandController::scanOff;
    // Null entries put these names in the GET listing, while doGet treats them as unknown
    // commands.
    m_getCommands[SCAN_ON] = nullptr;
    m_getCommands[SCAN_OFF] = nullptr;
}

BtCommandController::~BtCommandController() = default;

bool BtCommandController::unknownCommand(const std::string& name) {
    NRV_LOG_ERROR("[BTCMDCTRLR] Unknown command [%s]", NRV::Text::forLog(name).c_str());
    response.setError("unknown command", 400);
    return false;
}

bool BtCommandController::doGet(const std::string& path, const Json::Value&) {
    std::string name, parameter;
    splitCommand(path, name, parameter);
    if (name.empty()) {
        Json::Value names(Json::arrayValue);
        // The listing comes from the GET table only.
        for (const auto& command : m_getCommands) names.append(command.first);
        response.setSuccess();
        response.setResult(names);
        return true;
    }
    const auto command = m_getCommands.find(name);
    if (command == m_getCommands.end() || command->second == nullptr) return unknownCommand(name);
    Json::Value result;
    // Success is set before the handler runs, so a handler that succeeds without touching the
    // response keeps it; a failing handler replaces it with its own error.
    response.setSuccess();
    if (!(this->*(command->second))(result, parameter)) return false;
    response.setResult(result);
    return true;
}

bool BtCommandController::doAdd(const std::string& path, const Json::Value& data, const Json::Value&) {
    std::string name, parameter;
    splitCommand(path, name, parameter);
    const auto command = m_postCommands.find(name);
    if (command == m_postCommands.end() || command->second == nullptr) return unknownCommand(name);
    response.setSuccess();
    // The handler's return is the request's answer; the scan handlers set no result, only an error
    // when they fail.
    return (this->*(command->second))(data, parameter);
}

bool BtCommandController::doEdit(const std::string&, const Json::Value&, const Json::Value&) {
    response.setError("Command does not handle PUT.", 405);
    return false;
}

bool BtCommandController::doRemove(const std::string&, const Json::Value&) {
    response.setError("Command does not handle delete.", 405);
    return false;
}

bool BtCommandController::scanOn(const Json::Value&, const std::string&) {
    NRV_LOG_DEBUG("[BTCMDCTRLR] Scan On");
    // Any non-zero return from the library is logged with its value and answered as 500.
    const int result = bt_scan_on();
    if (result == 0) return true;
    NRV_LOG_ERROR("[BTCMDCTRLR] Internal error [%d] while turning scan on", result);
    response.setError("Internal error, while turning scan on", 500);
    return false;
}

bool BtCommandController::scanOff(const Json::Value&, const std::string&) {
    NRV_LOG_DEBUG("[BTCMDCTRLR] Scan Off");
    const int result = bt_scan_off();
    if (result == 0) return true;
    NRV_LOG_ERROR("[BTCMDCTRLR] Internal error [%d] while turning scan off", result);
    response.setError("Internal error, while turning scan off", 500);
    return false;
}

}  // namespace GWX
}  // namespace NRV
