// The command controller's frame: its tables, the GET and POST dispatch, the
// refusals and the permission path of the cellular aliases.
#include "controllers/command/CommandControllers.h"

#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

namespace {

// The command word and its argument from command/<word>[/<argument>]; the
// argument keeps any further "/".
struct CommandPath {
    // It stays false for a bare "command", which doGet answers with the word list.
    bool named = false;  // the path goes below the controller word
    std::string word;
    std::string argument;
};

CommandPath splitCommandPath(const std::string& path) {
    // With at most three parts, "command/radio/at/x" splits into "command", "radio" and "at/x", so
    // the word is "radio" and the argument is "at/x".
    const std::vector<std::string> parts = Text::split(path, '/', 3);
    CommandPath command;
    if (parts.size() >= 2) {
        command.named = true;
        command.word = parts[1];
        if (parts.size() == 3) command.argument = parts[2];
    }
    return command;
}

// The words of a listing in ascending byte order (the map's order).
Json::Value listedWords(const CommandController::CommandList& list) {
    // An empty listing gives an empty array, not null.
    Json::Value words(Json::arrayValue);
    for (const auto& entry : list) words.append(entry.first);
    return words;
}

}  // namespace

// Every lookup in doAdd, doGet and getRadio reads these four tables, so they must be filled before
// any request is handled.
CommandController::CommandController() : Controller(Builder("command").build()) {
    fillCommandTable();
    fillCommandList();
    fillRadioCommandTable();
    fillRadioCommandList();
}

CommandController::~CommandController() = default;

void CommandController::answerUnknownCommand(const std::string& word) {
    NRV_LOG_ERROR("[CMDCTRLR] Unknown command [%s]", NRV::Text::forLog(word).c_str());
    response.setError("unknown command", 400);
}

bool CommandController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const CommandPath command = splitCommandPath(path);
    const auto found = m_commands.find(command.word);
    if (found == m_commands.end()) {
        answerUnknownCommand(command.word);
        return false;
    }
    // Success is set before the handler runs. A handler that sets nothing therefore answers
    // success, and any error it sets replaces it. The return value reflects the handler's final
    // state.
    response.setSuccess();
    (this->*(found->second))(data, request, command.argument);
    return response.isSuccess();
}

bool CommandController::doGet(const std::string& path, const Json::Value&) {
    const CommandPath command = splitCommandPath(path);
    response.setSuccess();
    if (!command.named) {
        response.setResult(listedWords(m_commandList));
        return true;
    }
    const auto found = m_commandList.find(command.word);
    // A word that is listed with a null handler has no read side, so it is answered as unknown.
    if (found == m_commandList.end() || found->second == nullptr) {
        answerUnknownCommand(command.word);
        return false;
    }
    Json::Value result;
    (this->*(found->second))(result, command.argument);
    response.setResult(result);
    return response.isSuccess();
}

bool CommandController::doEdit(const std::string&, const Json::Value&, const Json::Value&) {
    // Commands are taken only through POST and GET, so PUT and DELETE get 405.
    response.setError("Command does not handle PUT.", 405);
    return false;
}

bool CommandController::doRemove(const std::string&, const Json::Value&) {
    response.setError("Command does not handle delete.", 405);
    return false;
}

std::string CommandController::normalizePermissionPath(const std::string& path) {
    const std::string radioCommand = "command/radio/cmd";
    // Both aliases are rewritten, so "command/cellcmd/x" is checked as "command/radio/cmd/x".
    std::string normalized = Text::replace(path, "command/cellcmd", radioCommand);
    return Text::replace(normalized, "command/cell_cmd", radioCommand);
}

bool CommandController::isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                                    const Json::Value& request) {
    return Controller::isPermitted(operation, role, normalizePermissionPath(path), request);
}

void CommandController::getUploadType(Json::Value&, const std::string&) {
    // The answer goes into the response's type and leaves `result` empty.
    response[NRV::API::Response::KEY_TYPE] = "upload";
}

void CommandController::getRadio(Json::Value& result, const std::string& argument) {
    // The argument splits into at most two parts: the radio word and everything after it.
    const std::vector<std::string> parts = Text::split(argument, '/', 2);
    const std::string word = parts.empty() ? std::string() : parts[0];
    const std::string radioArgument = parts.size() == 2 ? parts[1] : std::string();
    const auto found = m_radioCommandList.find(word);
    if (found != m_radioCommandList.end() && found->second != nullptr) {
        (this->*(found->second))(result, radioArgument);
        return;
    }
    // An unknown word, an empty one or one without a read side gets the radio word list instead of
    // an error.
    result = listedWords(m_radioCommandList);
}

}  // namespace GWX
}  // namespace NRV
