// The cellular radio's commands: one AT command passed through to the radio,
// the radio sub-command table, the SIM status and unlock, the MDN and the
// supported cellular modes. The board tools `cellcmd` (commands) and
// `cellctl` (queries) do the talking; their verdict is their exit status.
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/StrictJson.h>
#include <nrv/System.h>
#include <nrv/Text.h>
#include <nrv/io/ICellularRadio.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/radio/SystemRadio.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_AT = "at";
const char* const KEY_TIMEOUT = "timeout";
const char* const KEY_PIN = "pin";
const char* const SIM_STATUS_UNKNOWN = "Unable to determine the SIM card status";

// False for non-object data and for a missing or non-string member.
bool hasText(const Json::Value& data, const char* key) { return data.isObject() && data[key].isString(); }

// A JSON integer (either signedness) that is not negative.
bool isNonNegativeInteger(const Json::Value& value) {
    // Any unsigned value passes; a signed one must not be negative. Doubles such as 100.0, and
    // strings, are refused, but 0 passes.
    if (value.type() == Json::uintValue) return true;
    return value.type() == Json::intValue && value.asInt64() >= 0;
}

}  // namespace

void CommandController::runRadioCommand(const Json::Value& data, const Json::Value& request,
                                        const std::string& argument) {
    // The part before the first '/' picks the handler in m_radioCommands; a second part, when
    // there is one, is passed to it: "sim/unlock" gives "sim" and "unlock", while "sim" alone
    // passes "".
    const std::vector<std::string> parts = Text::split(argument, '/', 2);
    const std::string word = parts.empty() ? std::string() : parts[0];
    const std::string rest = parts.size() == 2 ? parts[1] : std::string();
    const auto found = m_radioCommands.find(word);
    // An empty word, an unknown one, or an entry holding a null pointer all get the same
    // unknown-command answer.
    if (word.empty() || found == m_radioCommands.end() || found->second == nullptr) {
        answerUnknownCommand(word);
        return;
    }
    // Success is set before the handler runs, so a handler only has to set its result or error.
    response.setSuccess();
    (this->*(found->second))(data, request, rest);
}

void CommandController::sendRadioAtCommand(const Json::Value& data, const Json::Value&, const std::string&) {
    if (!hasText(data, KEY_AT)) {
        response.setError(std::string("[") + KEY_AT + "] not specified.  Expecting radio AT command", 400);
        return;
    }
    std::vector<std::string> arguments;
    if (data.isMember(KEY_TIMEOUT)) {
        const Json::Value& timeout = data[KEY_TIMEOUT];
        if (!isNonNegativeInteger(timeout)) {
            response.setError(std::string("[") + KEY_TIMEOUT + "] must be a positive value in milliseconds", 400);
            return;
        }
        // Given to the tool as "-t <milliseconds>"; without it the tool is called with no "-t".
        arguments = {"-t", Text::format(timeout.asUInt64())};
    }
    const std::string command = data[KEY_AT].asString();
    // "--" ends the options, so the AT text is passed as a plain argument even when it starts with
    // '-'.
    arguments.push_back("--");
    arguments.push_back(command);
    NRV_LOG_DEBUG("Radio AT Command : %s\n", NRV::Text::forLog(command).c_str());
    std::string output;
    // The argument list is passed as separate arguments rather than a shell line, and the AT text
    // stays one argument.
    const int status = NRV::System::execute("cellcmd", arguments, output);
    NRV_LOG_DEBUG("Return code: %d, status: %d", status, status);
    // A failing tool that says something passes its words on; only silence
    // needs a text of our own.
    if (status != 0 && output.empty()) {
        response.setResult("Unknown Error While Processing Command: " + command);
        return;
    }
    // Output is returned as a result even when the status is non-zero; in that case no error
    // status is set.
    response.setResult(output);
}

void CommandController::unlockSimCard(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_DEBUG("[CMDCTRL] UnlockSimCard\n");
    if (!hasText(data, KEY_PIN)) {
        response.setError(std::string("[") + KEY_PIN + "] not specified.  Expecting a valid PIN code", 400);
        return;
    }
    // The PIN travels as one argument, never inside a shell line, and stays
    // out of the logs.
    std::string output;
    const int status = NRV::System::execute("cellcmd", {"--unlock-sim-card", data[KEY_PIN].asString()}, output);
    if (status == 0) {
        response.setResult("Success");
        return;
    }
    // A reply that contains "Failure" is answered 400 with a hint to check the SIM status; any
    // other failure is logged and answered 500.
    if (output.find("Failure") != std::string::npos) {
        response.setError("Failed to unlock the SIM card. Check SIM status to find the cause.", 400);
        return;
    }
    const std::string logged =
        NRV::System::shellCommand("cellcmd", {"--unlock-sim-card", API::LogRedaction::REDACTED_VALUE});
    NRV_LOG_ERROR("[CMDCTRL] RadioUnlockSimCard failed to unclock the SIM card: [%s], [%d], [%s]",
                  NRV::Text::forLog(logged).c_str(), status, NRV::Text::forLog(output).c_str());
    response.setError("Failed to unlock the SIM card", 500);
}

void CommandController::checkSimStatus(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_DEBUG("[CMDCTRL] CheckSimStatus\n");
    std::string output;
    const int status = NRV::System::execute("cellctl", {"--sim-status"}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[CMDCTRL] CheckSimStatus failed to execute command: [%s], [%d]", "cellctl --sim-status",
                      status);
        response.setError(SIM_STATUS_UNKNOWN, 500);
        return;
    }
    Json::Value simStatus;
    std::string errors;
    // cellctl's answer has to parse as strict JSON; the parsed value is returned exactly as it is.
    if (!parseStrictJson(output, simStatus, errors)) {
        NRV_LOG_ERROR("[CMDCTRL] Error parsing SIM status request result as JSON [%s]",
                      NRV::Text::forLog(output).c_str());
        response.setError(SIM_STATUS_UNKNOWN, 500);
        return;
    }
    response.setResult(simStatus);
}

void CommandController::setRadioMdn(const Json::Value& data, const Json::Value&, const std::string&) {
    std::string message;
    // SystemRadio fills `message` in both cases: it is the result on success and the error text on
    // failure.
    if (SystemRadio::instance().setMdn(data, message)) {
        response.setResult(message);
    } else {
        response.setError(message, 500);
    }
}

// A getter that writes into `result`; on failure it sets the error and does not add the member.
void CommandController::getSupportedCellularModes(Json::Value& result, const std::string&) {
    NRV_LOG_DEBUG("[GETCTRL] SupportedCellularModes");
    std::string modes;
    if (!SystemRadio::instance().getSupportedCellularModes(modes)) {
        response.setError("Can't get supported cellular modes", 500);
        return;
    }
    result["supportedCellularModes"] = modes;
}

}  // namespace GWX
}  // namespace NRV
