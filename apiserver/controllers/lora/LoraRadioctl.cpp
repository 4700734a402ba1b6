/*
 * Runs the radioctl console with "-x" and a word list, and turns its exit status and printed text
 * into results. query parses a read; readList collects a long list through a temporary file;
 * change keeps the reply even after a failed run. The evaluate functions turn a change's reply
 * into an API response. isHexString and isPageNumber decide which request text may become a
 * console word.
 */
#include "controllers/lora/LoraRadioctl.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <memory>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/lora/ConsoleJson.h"
#include "nrv/DefaultJson.h"
#include <nrv/Text.h>

namespace NRV {
namespace GWX {
namespace LoraRadioctl {

const char* const PROGRAM = "radioctl";

namespace {

// Where the console writes a long list; the board path goes to the console,
// which maps it into the root as this side does.
const char* const LIST_FOLDER = "/tmp";
const char* const LIST_PREFIX = "api-lora.";

bool isSeparator(char c) { return c == '-' || c == ':' || c == '.'; }

void logFailure(const char* tag, int status, const std::vector<std::string>& words, const std::string& output) {
    std::string line = PROGRAM;
    line += " -x";
    for (const std::string& word : words) line += " " + word;
    NRV_LOG_ERROR("%s Error Code [%d] while running cmd: %s", tag, status, NRV::Text::forLog(line).c_str());
    NRV_LOG_ERROR("%s Error String [%s]", tag, NRV::Text::forLog(output).c_str());
}

// A fresh, empty file of the list folder; its board path, or "" when none
// could be made. The console replaces it whole.
std::string makeListFile() {
    // mkostemp gets the mapped pattern, but the name handed back is rebuilt from LIST_FOLDER and
    // the generated last element. Example: a mapped ".../tmp/api-lora.XXXXXX" made into
    // ".../tmp/api-lora.k3Zq9a" returns "/tmp/api-lora.k3Zq9a", the path the console expects.
    std::string pattern = Paths::map(std::string(LIST_FOLDER) + "/" + LIST_PREFIX + "XXXXXX");
    const int descriptor = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (descriptor < 0) return std::string();
    ::close(descriptor);
    return std::string(LIST_FOLDER) + pattern.substr(pattern.find_last_of('/'));
}

}  // namespace

bool isHexString(const std::string& text) {
    // Examples: "00-11:aa" passes; "-00", "00-", "00--11" and "0g" fail. Separators at the ends
    // are rejected here, so the loop only has to catch doubled ones.
    if (text.empty() || isSeparator(text.front()) || isSeparator(text.back())) return false;
    char previous = '\0';
    for (const char c : text) {
        const bool separator = isSeparator(c);
        if (!separator && !std::isxdigit(static_cast<unsigned char>(c))) return false;
        if (separator && isSeparator(previous)) return false;
        previous = c;
    }
    return true;
}

bool isPageNumber(const std::string& text) {
    // Leading zeros pass, e.g. "007". An empty text, a sign, or a tenth digit is refused.
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

int run(const std::vector<std::string>& words, std::string& output) {
    std::vector<std::string> arguments;
    arguments.reserve(words.size() + 1);
    // "-x" always comes first, so no request word can take the first argument position.
    arguments.push_back("-x");
    arguments.insert(arguments.end(), words.begin(), words.end());
    output.clear();
    return NRV::System::execute(PROGRAM, arguments, output);
}

bool parseReply(const std::string& text, Json::Value& result) {
    result = Json::Value();
    // The plain console parser is tried first, and the general jsoncpp reader only when it
    // refuses. result is reset before each attempt, so no partial parse leaks into the second
    // attempt or into a failure.
    if (ConsoleJson::parsePlain(text.data(), text.data() + text.size(), result)) return true;
    result = Json::Value();
    // Comments are never part of a console answer: not collecting them
    // spares a copy per value of a long list.
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::string errors;
    if (NRV::parseBoundedJson(builder, text.data(), text.data() + text.size(), result, errors)) return true;
    result = Json::Value();
    return false;
}

bool query(const std::vector<std::string>& words, const char* tag, Json::Value& result) {
    std::string output;
    const int status = run(words, output);
    // A non-zero status is logged with the whole command line and output. result is left null, and
    // the output is not parsed.
    if (status != 0) {
        logFailure(tag, status, words, output);
        result = Json::Value();
        return false;
    }
    if (parseReply(output, result)) return true;
    NRV_LOG_ERROR("%s Error parsing JSON: [%s]", tag, NRV::Text::forLog(output).c_str());
    return false;
}

bool readList(const std::vector<std::string>& words, const char* tag, std::string& list) {
    list.clear();
    const std::string file = makeListFile();
    if (file.empty()) {
        NRV_LOG_ERROR("%s Unable to create a list file in %s", tag, LIST_FOLDER);
        return false;
    }
    std::vector<std::string> command = words;
    command.insert(command.end(), {"json", "file", file});
    std::string output;
    const int status = run(command, output);
    // The file is read and unlinked before the status is checked, so even a failed run leaves no
    // list file behind.
    const std::string mapped = Paths::map(file);
    const bool read = NRV::System::readFile(mapped, list);
    ::unlink(mapped.c_str());
    if (status != 0) {
        logFailure(tag, status, command, output);
        return false;
    }
    if (read) return true;
    NRV_LOG_ERROR("%s Error parsing JSON: [%s]", tag, list.c_str());
    return false;
}

bool parseList(const std::string& list, const char* tag, Json::Value& result) {
    if (parseReply(list, result)) return true;
    NRV_LOG_ERROR("%s Error parsing JSON: [%s]", tag, list.c_str());
    return false;
}

bool change(const std::vector<std::string>& words, const char* tag, Json::Value& result) {
    std::string output;
    const int status = run(words, output);
    // Unlike query, this parses the reply whatever the status, so a refusing console's message can
    // still reach the response. The return value follows only the exit status.
    if (status != 0) logFailure(tag, status, words, output);
    if (!parseReply(output, result))
        NRV_LOG_ERROR("%s Error parsing JSON: [%s]", tag, NRV::Text::forLog(output).c_str());
    return status == 0;
}

namespace {

// The common part of both evaluations once the action ran: true when the
// reply reports success.
bool evaluateReply(const Json::Value& reply, API::Response& response) {
    // Only a string "status" equal to "success" counts as success. For other objects, "data" is
    // set as the error first and "message" after it; a non-object reply sets nothing.
    if (reply.isObject() && reply.isMember("status") && reply["status"].isString() &&
        reply["status"].asString() == "success") {
        return true;
    }
    if (!reply.isObject()) return false;
    if (reply.isMember("data")) response.setError(reply["data"].toStyledString(), 400);
    if (reply.isMember("message")) {
        const Json::Value& message = reply["message"];
        response.setError(message.isString() ? message.asString() : message.toStyledString(), 400);
    }
    return false;
}

}  // namespace

void evaluateChange(bool done, const Json::Value& data, const Json::Value& reply, API::Response& response) {
    if (!done) {
        // A failed run answers 400 with the request body styled, not with the console's reply.
        response.setError(data.toStyledString(), 400);
        return;
    }
    if (!evaluateReply(reply, response)) return;
    response.setSuccess();
    response.setResult(reply);
}

void evaluateRemoval(bool done, const std::string& objectWord, const std::string& path, const Json::Value& reply,
                     API::Response& response) {
    if (!done) {
        // objectWord is joined straight onto the path with no separator, so the caller supplies
        // any blank it wants.
        response.setError(objectWord + path + " : " + reply.toStyledString(), 404);
        return;
    }
    if (evaluateReply(reply, response)) response.setSuccess();
}

}  // namespace LoraRadioctl
}  // namespace GWX
}  // namespace NRV
