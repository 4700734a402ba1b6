/*
 * Talks to the management API through NRV::LocalApi and holds the JSON, file and /proc helpers the
 * daemon shares. Every GET and POST goes through apiRequest. It sends the request with fixed
 * timeouts, parses the answer strictly, and succeeds only when the answer's code reads as 200. The
 * device commands are empty-object POSTs built on top of this. The exported functions log failures
 * and return false, writing their output parameters only on success.
 */
#include "ApiClient.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "nrv/LocalApi.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/StrictJson.h"
#include "nrv/System.h"

namespace {

// A request that hangs must not stall the daemon's loop for long.
const NRV::LocalApi::Timeouts API_TIMEOUTS = {1000, 10000};

// Sends one request and checks the envelope; `result` gets the answer's
// "result" member on success when given.
bool apiRequest(const std::string& method, const std::string& resource, const std::string& body,
                const char* parseFailureText, Json::Value* result) {
    NRV::LocalApi::Reply reply = NRV::LocalApi::request(method, resource, body, API_TIMEOUTS);
    if (!reply.transferred) {
        NRV_LOG_DEBUG("utils init curl failed");
        return false;
    }
    Json::Value answer;
    // An answer that parses but is an array or a scalar is rejected in the same way as unparseable
    // text.
    if (!parseJson(reply.body, &answer) || !answer.isObject()) {
        NRV_LOG_DEBUG("%s", parseFailureText);
        return false;
    }
    // The code as an unsigned number, as the check and its log line read
    // it: a fraction is cut off, true is 1, and what is no such number
    // (negative, too large, text) is 0.
    const Json::Value& code = answer["code"];
    const unsigned status = code.isConvertibleTo(Json::uintValue) ? code.asUInt() : 0;
    if (status != 200) {
        NRV_LOG_DEBUG("server return code: %u", status);
        return false;
    }
    // An answer without a "result" member yields a null value here rather than a failure.
    if (result)
        *result = answer["result"];
    return true;
}

// Each device command sends an empty JSON object, which jsonToString writes as {} followed by a
// newline.
bool postCommand(const std::string& resource, const char* failureText) {
    if (apiPost(resource, Json::Value(Json::objectValue)))
        return true;
    NRV_LOG_ERROR("%s", failureText);
    return false;
}

// Reads only up to the first newline and truncates to limit characters. An empty file yields an
// empty line and true.
bool readFirstLine(const std::string& path, std::string& line, std::size_t limit) {
    std::ifstream file(path);
    if (!file)
        return false;
    std::getline(file, line);
    if (line.size() > limit)
        line.resize(limit);
    return true;
}

}  // namespace

bool apiGet(const std::string& resource, Json::Value* result) {
    return apiRequest("GET", resource, std::string(), "utils convert file data to json failed", result);
}

bool apiPost(const std::string& resource, const Json::Value& body) {
    std::string text;
    // jsonToString as written always returns true, so in practice only apiRequest can make this
    // call fail.
    if (!jsonToString(body, &text)) {
        NRV_LOG_DEBUG("utils convert json to string failed");
        return false;
    }
    return apiRequest("POST", resource, text, "utils convert http data to json failed", nullptr);
}

bool requestRestart() {
    return postCommand("/command/restart", "Restart failed");
}

bool requestDisableWans() {
    return postCommand("/command/disable_wans?confirm=yes_device_must_be_disabled",
                       "Failed to disable WAN interfaces");
}

bool requestDisableUserFirewallRules() {
    return postCommand("/command/disable_user_firewall_rules?confirm=yes_device_must_be_disabled",
                       "Failed to disable user-defined firewall rules");
}

// Parses into a local so that value is untouched on failure; the parser's error text is discarded,
// leaving only the fixed log line.
bool parseJson(const std::string& text, Json::Value* value) {
    Json::Value parsed;
    std::string errors;
    if (!NRV::parseStrictJson(text, parsed, errors)) {
        NRV_LOG_DEBUG("utils convert string to json failed");
        return false;
    }
    *value = std::move(parsed);
    return true;
}

bool jsonToString(const Json::Value& value, std::string* text) {
    Json::StreamWriterBuilder builder;
    // Empty indentation writes the whole document on one line.
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    *text = Json::writeString(builder, value) + "\n";
    return true;
}

bool readJsonFile(const std::string& path, Json::Value* value) {
    std::string content;
    if (!NRV::System::readFile(path, content)) {
        NRV_LOG_DEBUG("utils open file for read failed: %s", path.c_str());
        return false;
    }
    Json::Value parsed;
    std::string errors;
    if (!NRV::parseStrictJson(content, parsed, errors)) {
        NRV_LOG_DEBUG("utils convert file data to json failed");
        return false;
    }
    *value = std::move(parsed);
    return true;
}

bool writeJsonFile(const std::string& path, const Json::Value& value) {
    if (!NRV::System::writeFileAtomic(path, value.toStyledString())) {
        NRV_LOG_DEBUG("utils write to file failed: %s", path.c_str());
        return false;
    }
    return true;
}

// Empty pieces between adjacent delimiters are kept, a trailing delimiter adds no piece, and an
// empty text gives none. For example, "a,,b," splits into a, "", b.
std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter))
        pieces.push_back(piece);
    return pieces;
}

time_t nowSeconds() {
    return time(nullptr);
}

// Both files are read through NRV::Paths::map, and memory changes only after both reads succeed.
bool readProcessMemory(int pid, ProcessMemory* memory) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string statm;
    if (!readFirstLine(NRV::Paths::map(folder + "/statm"), statm, 99)) {
        NRV_LOG_ERROR("statm has not got for %d", pid);
        return false;
    }
    unsigned long sizePages = 0;
    unsigned long residentPages = 0;
    // A size of 0 pages is skipped without a log line. If only the size parses, the resident count
    // stays 0.
    if (std::sscanf(statm.c_str(), "%lu %lu", &sizePages, &residentPages) < 1 || sizePages == 0)
        return false;
    std::string cmdline;
    if (!NRV::System::readFile(NRV::Paths::map(folder + "/cmdline"), cmdline)) {
        NRV_LOG_ERROR("cmdline has not got for %d", pid);
        return false;
    }
    // Arguments in cmdline are NUL-separated, so cutting at the first NUL, after the 99-byte cap,
    // keeps only the program path.
    if (cmdline.size() > 99)
        cmdline.resize(99);
    const std::size_t end = cmdline.find('\0');
    if (end != std::string::npos)
        cmdline.resize(end);
    // Pages are counted as 4 KiB each, so 250 resident pages give 1000 KiB.
    memory->residentKiB = static_cast<uint32_t>(residentPages * 4);
    // line is appended to, not replaced, so one ProcessMemory can collect several processes while
    // residentKiB keeps only the last.
    memory->line += std::to_string(sizePages * 4) + "K\t" + std::to_string(residentPages * 4) + "K\t" + cmdline;
    return true;
}
