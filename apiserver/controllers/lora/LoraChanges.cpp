/*
 * Turns PUT, POST and DELETE on lora/... paths into radioctl console commands. edit and add
 * compare the path exactly against static tables. Each table entry pairs a path with its leading
 * command words and a log tag; the body is appended as compact JSON and
 * LoraRadioctl::evaluateChange builds the answer. add handles lora/keygen and lora/stats/reset
 * itself before reaching its table. remove derives a Removal from the split path and lets
 * evaluateRemoval judge the reply. Every entry point returns UNKNOWN_PATH for a path it does not
 * own, so the caller can offer it to its other handlers.
 */
#include "controllers/lora/LoraChanges.h"

#include <cstdlib>
#include <vector>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/lora/LoraPaths.h"
#include "controllers/lora/LoraRadioctl.h"

namespace NRV {
namespace GWX {
namespace LoraChanges {

namespace {

// A change whose argument is the request body.
struct JsonChange {
    const char* path;
    // The command's leading words; runJsonChange appends the compacted body as the last word.
    std::vector<std::string> words;
    // The log tag passed to LoraRadioctl::change.
    const char* tag;
};

// PUT targets. Paths are compared whole, so lora/devices/<EUI> matches no entry here.
const std::vector<JsonChange>& edits() {
    // A function-local static, built once on the first call and shared by all later calls.
    static const std::vector<JsonChange> table = {
        {"lora/devices", {"device", "update"}, "[EDIT-DEVICE]"},
        {"lora/profiles/device", {"profiles", "device", "update"}, "[EDIT-DEVICE-PROFILE]"},
        {"lora/profiles/network", {"profiles", "network", "update"}, "[EDIT-NETWORK-PROFILE]"},
    };
    return table;
}

// POST targets other than lora/keygen and lora/stats/reset, which add answers before it reaches
// this table.
const std::vector<JsonChange>& additions() {
    static const std::vector<JsonChange> table = {
        {"lora/devices", {"device", "add"}, "[ADD-DEVICE]"},
        {"lora/profiles/device", {"profiles", "device", "add"}, "[ADD-DEVICE-PROFILE]"},
        {"lora/profiles/network", {"profiles", "network", "add"}, "[ADD-NETWORK-PROFILE]"},
        {"lora/sessions", {"session", "add"}, "[ADD-SESSION]"},
        {"lora/packets/queue", {"packet", "queue", "add"}, "[DNWL-QUEUE]"},
    };
    return table;
}

// The first entry whose path equals `path` wins. Example: PUT lora/devices with body
// {"deveui":"01"} runs radioctl with the words device, update and the body's compact text, tagged
// [EDIT-DEVICE]. The boolean that change returns is not consulted; evaluateChange builds the
// answer from the reply.
Outcome runJsonChange(const std::vector<JsonChange>& table, const std::string& path, const Json::Value& data,
                      API::Response& response) {
    for (const JsonChange& entry : table) {
        if (path != entry.path) continue;
        // Copied, since the table's entries are const and shared between calls.
        std::vector<std::string> words = entry.words;
        words.push_back(NRV::compactJson(data));
        Json::Value reply;
        LoraRadioctl::change(words, entry.tag, reply);
        LoraRadioctl::evaluateChange(true, data, reply, response);
        return Outcome::ANSWERED;
    }
    return Outcome::UNKNOWN_PATH;
}

// Empty text when data is not an object, lacks the key or holds a non-string there, so callers
// need not check first.
std::string textMember(const Json::Value& data, const char* key) {
    if (!data.isObject() || !data.isMember(key) || !data[key].isString()) return std::string();
    return data[key].asString();
}

// Example: {"deveui":"AA"} without appeui gives the single argument "AA " with a trailing space.
void generateKeys(const Json::Value& data, API::Response& response) {
    // Both EUIs in one argument, as the console reads them: it parses each.
    const std::string euis = textMember(data, "deveui") + " " + textMember(data, "appeui");
    Json::Value reply;
    LoraRadioctl::change({"device", "keygen", euis}, "[KEY-GEN]", reply);
    LoraRadioctl::evaluateChange(true, data, reply, response);
}

// Uses run rather than change: only the exit status is judged, and the output is logged only on
// failure.
void resetStatistics(API::Response& response) {
    std::string output;
    const int status = LoraRadioctl::run({"stats", "reset"}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[LORA] Error Code [%d] while running cmd: %s -x stats reset", status, LoraRadioctl::PROGRAM);
        NRV_LOG_ERROR("[LORA] Error String [%s]", NRV::Text::forLog(output).c_str());
        response.setError("Failed to reset network statistics", 500);
        return;
    }
    response.setSuccess();
}

// A removal that runs one console command, checked path and all.
struct Removal {
    std::vector<std::string> words;  // empty: the path addresses nothing
    // Handed to evaluateRemoval together with the path.
    const char* objectWord = "";
    // Left empty only when no prefix matched; remove reads that as a path owned by another
    // handler.
    const char* tag = "";
    bool replyDecides = true;  // false: success whenever the command ran
};

// The queue id as the console takes it: decimal, 0 when not a number.
std::string queueId(const std::string& text) {
    // strtoll reads the leading decimal digits: "12ab" gives "12", "ab" gives "0", and values
    // beyond long long are clamped to its limits.
    return std::to_string(std::strtoll(text.c_str(), nullptr, 10));
}

// parts is the path split at '/'. In lora/devices/00AB the EUI is parts[2]; in
// lora/profiles/device/7 the id is parts[3]. A matched prefix with a malformed rest keeps its tag
// but gets no words.
Removal removalOf(const std::string& path, const std::vector<std::string>& parts) {
    Removal removal;
    const std::size_t count = parts.size();
    if (path == "lora/devices") {
        // Aggregate assignment: replyDecides falls back to its default of true.
        removal = {{"device", "delete", "all"}, "Device not found ", "[DEL-DEVICE]"};
    } else if (Text::startsWith(path, "lora/devices/")) {
        removal.objectWord = "Device not found ";
        removal.tag = "[DEL-DEVICE]";
        // Only a hex EUI as the third and last part yields a command. lora/devices/00AB/x and a
        // non-hex part both leave words empty.
        if (count == 3 && LoraRadioctl::isHexString(parts[2])) removal.words = {"device", "delete", parts[2]};
    } else if (Text::startsWith(path, "lora/gateways/")) {
        removal.objectWord = "Gateway not found ";
        removal.tag = "[DEL-GATEWAY]";
        if (count == 3 && LoraRadioctl::isHexString(parts[2])) removal.words = {"gateway", "delete", parts[2]};
    } else if (Text::startsWith(path, "lora/sessions/")) {
        removal.objectWord = "Session not found ";
        removal.tag = "[DEL-SESSION]";
        if (count == 3 && LoraRadioctl::isHexString(parts[2])) removal.words = {"session", "delete", parts[2]};
    } else if (Text::startsWith(path, "lora/profiles/device/")) {
        removal.objectWord = "Device profile not found ";
        removal.tag = "[DEL-DEVICE-PROFILE]";
        // Profile ids are taken as given once they are non-empty; no hex test applies.
        if (count == 4 && !parts[3].empty()) removal.words = {"profiles", "device", "delete", parts[3]};
    } else if (Text::startsWith(path, "lora/profiles/network/")) {
        removal.objectWord = "Network profile not found ";
        removal.tag = "[DEL-NETWORK-PROFILE]";
        if (count == 4 && !parts[3].empty()) removal.words = {"profiles", "network", "delete", parts[3]};
    } else if (Text::startsWith(path, "lora/packets/queue/")) {
        removal.objectWord = "Device not found ";
        removal.tag = "[LORA]";
        // Queue removals succeed once the command ran; remove does not look at their reply.
        removal.replyDecides = false;
        // Example: lora/packets/queue/00AB/7 has five parts and gives packet, queue, delete, 00AB,
        // 7. With four parts only the EUI is passed.
        if ((count == 4 || count == 5) && LoraRadioctl::isHexString(parts[3])) {
            removal.words = {"packet", "queue", "delete", parts[3]};
            if (count == 5) removal.words.push_back(queueId(parts[4]));
        }
    }
    return removal;
}

}  // namespace

Outcome edit(const std::string& path, const Json::Value& data, API::Response& response) {
    return runJsonChange(edits(), path, data, response);
}

// Exact paths with their own handlers come first; everything else goes to the additions table.
Outcome add(const std::string& path, const Json::Value& data, API::Response& response) {
    if (path == "lora/keygen") {
        generateKeys(data, response);
        return Outcome::ANSWERED;
    }
    if (path == "lora/stats/reset") {
        resetStatistics(response);
        return Outcome::ANSWERED;
    }
    return runJsonChange(additions(), path, data, response);
}

Outcome remove(const std::string& path, API::Response& response) {
    const Removal removal = removalOf(path, Text::split(path, '/'));
    // No tag means none of this module's prefixes matched, so the caller may try its file
    // handlers.
    if (removal.tag[0] == '\0') return Outcome::UNKNOWN_PATH;
    // A known prefix with a malformed rest is answered here as not found, and it still counts as
    // ANSWERED.
    if (removal.words.empty()) {
        LoraPaths::notFound(path, response);
        return Outcome::ANSWERED;
    }
    Json::Value reply;
    const bool done = LoraRadioctl::change(removal.words, removal.tag, reply);
    // A failed command's reply is cleared, so nothing it left behind reaches evaluateRemoval.
    if (!done) reply = Json::Value();
    // Queue removals end here on success; a failed run still goes to evaluateRemoval like any
    // other removal.
    if (!removal.replyDecides && done) {
        response.setSuccess();
        return Outcome::ANSWERED;
    }
    LoraRadioctl::evaluateRemoval(done, removal.objectWord, path, reply, response);
    return Outcome::ANSWERED;
}

}  // namespace LoraChanges
}  // namespace GWX
}  // namespace NRV
