// The device's links to its remote management (call-home, an immediate
// check-in of the device-management client) and the protection of its boot
// loader (password and console).
#include <signal.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/system/BootloaderController.h"
#include "controllers/system/MaintenanceSettings.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// The path goes through Paths::map before it is read, and checkIn takes the file's text only
// through parsePidText.
const char* const CLIENT_PID_FILE = "/var/run/vantrod.pid";
// This is the shared 400 text for the boot loader commands when the body is not an object or lacks
// a field of the required JSON type.
const char* const MALFORMED = "Malformed request";

}  // namespace

// ---- Call-home ------------------------------------------------------------------

void CommandController::setCallHome(bool on) {
    CallHomeController controller;
    // The current call-home settings are read with the admin role and edited in place, so any
    // other keys they hold go back unchanged with the new "enabled" flag.
    Json::Value jCallHome = controller.get(NRV::API::UserRole::admin(), "callHome", Json::Value()).getResult();
    NRV_LOG_DEBUG("[CMDCTRLR] jCallHome: %s", NRV::Text::forLog(jCallHome.toStyledString()).c_str());
    // A result that is not an object, such as null from a failed read, is replaced by an empty
    // object, so only "enabled" is sent in that case.
    if (!jCallHome.isObject()) jCallHome = Json::Value(Json::objectValue);
    jCallHome["enabled"] = on;
    const NRV::API::Response edited = controller.edit(NRV::API::UserRole::admin(), "callHome", jCallHome, Json::Value());
    // A refused change is the client's answer: reporting success for a
    // setting that did not change would mislead it.
    if (edited.isError()) {
        NRV_LOG_ERROR("[CMDCTRLR] Failed to change call-home: %s", edited.getErrorText().c_str());
        response = edited;
        return;
    }
    // The database is persisted and the legacy configs are synced, in that order, only after the
    // edit succeeded; on failure neither runs.
    persistDatabase();
    syncLegacyConfigs();
}

// The handler arguments are ignored; the request body cannot choose the value.
void CommandController::enableCallHome(const Json::Value&, const Json::Value&, const std::string&) {
    setCallHome(true);
}

void CommandController::disableCallHome(const Json::Value&, const Json::Value&, const std::string&) {
    setCallHome(false);
}

// ---- Check-in of the device-management client -------------------------------------

bool CommandController::parsePidText(const std::string& text, int& pid) {
    // Surrounding whitespace is dropped, so a file holding "1234\n" parses as 1234.
    const std::string digits = Text::trim(text);
    // INT_MAX has 10 digits, so 10 digits always fit in a long long without overflow; the range
    // check below does the rest. For example, "4294967295" passes this length check but fails
    // against INT_MAX.
    if (digits.empty() || digits.size() > 10) return false;
    long long value = 0;
    for (char c : digits) {
        // Any sign, inner space or other character rejects the whole text, so "-1" fails here.
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // 0 and anything negative would reach whole process groups.
    if (value <= 0 || value > INT_MAX) return false;
    pid = static_cast<int>(value);
    return true;
}

// The returned text is meant for a reply; success leaves `response` untouched, and each failure
// sets an error code on it as well.
std::string CommandController::checkIn() {
    const RemoteManagement remoteManagement;
    // Only a real JSON true counts; a string "true" or a missing key reads as disabled.
    const Json::Value& enabled = remoteManagement["enabled"];
    if (!enabled.isBool() || !enabled.asBool()) {
        response.setError("Remote Management is not enabled", 400);
        return "Remote Management feature is disabled.";
    }
    std::string text;
    if (!NRV::System::readFile(Paths::map(CLIENT_PID_FILE), text)) {
        response.setError("Failed to read vantrod pid file", 400);
        return "Checkin failed. Cannot read vantrod pid file.";
    }
    // The file's text is taken only as a process id, never as a command.
    int pid = 0;
    // Signalling is skipped when parsing fails. A failed parse and a failed kill, such as a
    // missing process or a refused permission, share the 500 answer.
    if (!parsePidText(text, pid) || ::kill(pid, SIGUSR1) != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Unable to signal the device-management client [%s]: %s", Text::trim(text).c_str(),
                      std::strerror(errno));
        response.setError("Failed to send SIGUSR1 to vantrod", 500);
        return "Checkin failed. Cannot send SIGUSR1 to vantrod.";
    }
    return "Executing checkin.";
}

// The returned text is dropped here; the caller sees only `response`.
void CommandController::checkInToFleetora(const Json::Value&, const Json::Value&, const std::string&) { checkIn(); }

void CommandController::checkInToFleetoraBySms(const Json::Value& data, const Json::Value& request,
                                               const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] cmdSMSCheckInToFleetora");
    // The SMS reply goes out on failure too and carries checkIn's failure text.
    const std::string reply = checkIn();
    sendSmsReply(data, request, {reply});
}

// ---- Boot loader ------------------------------------------------------------------------

void CommandController::lockBootloader(const Json::Value& data, const Json::Value&, const std::string&) {
    // A body that is not an object, or that has no "password" key, yields null, which is not a
    // string and so gets the 400.
    const Json::Value& password = data.isObject() ? data["password"] : Json::Value::null;
    if (!password.isString()) {
        response.setError(MALFORMED, 400);
        return;
    }
    BootloaderController bootloader;
    std::string error;
    uint32_t code = 400;
    // An empty password switches authentication off, and any other password switches it on with
    // that value. `code` stays 400 unless the boot loader call sets it.
    const bool done = password.asString().empty() ? bootloader.disableAuthentication(error, code)
                                                  : bootloader.enableAuthentication(password.asString(), error, code);
    if (!done) response.setError(error, code);
}

void CommandController::setBootloaderConsole(const Json::Value& data, const Json::Value&, const std::string&) {
    const Json::Value& silent = data.isObject() ? data["silent"] : Json::Value::null;
    const Json::Value& access = data.isObject() ? data["access"] : Json::Value::null;
    // Either key may be absent, but at least one must be a boolean.
    if (!silent.isBool() && !access.isBool()) {
        response.setError(MALFORMED, 400);
        return;
    }
    BootloaderController bootloader;
    std::string error;
    uint32_t code = 400;
    // The silent setting is applied first; its failure ends the call.
    if (silent.isBool() && !bootloader.setSilentConsole(silent.asBool(), error, code)) {
        // The access switch stays as it was.
        response.setError(error, code);
        return;
    }
    // `code` is reset so that a value left by the first call cannot become the code of a failure
    // in the second.
    code = 400;
    // If this fails, a silent-console change made just above stays in effect.
    if (access.isBool() && !bootloader.setConsoleAccess(access.asBool(), error, code)) response.setError(error, code);
}

}  // namespace GWX
}  // namespace NRV
