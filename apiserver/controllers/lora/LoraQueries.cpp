/*
 * Routes a GET path under "lora/" to its answer. An exact match in a fixed table of radioctl reads
 * is tried first, then the device and session families by path shape, then the station
 * configuration file. Table entries either parse the console's printed JSON or, for long lists,
 * have the console write a file whose text is passed on as it is. Every answer ends as success
 * with a result, 500 for a failed or unreadable run, or 404 for a malformed record path. Unmatched
 * paths leave the response untouched for the caller.
 */
#include "controllers/lora/LoraQueries.h"

#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/lora/LoraPaths.h"
#include "controllers/lora/LoraRadioctl.h"
#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {
namespace LoraQueries {

namespace {

const char* const STATION_FOLDER = "/opt/lora/";
const char* const QUERY_FAILED = "Failed to retrieve data from the network server";

struct Query {
    const char* path;
    std::vector<std::string> words;
    bool throughFile;  // a long list: written by the console into a file
    const char* tag;
};

// answer compares paths for exact equality, so "lora/packets" never captures "lora/packets/up" and
// entry order does not matter. The function-local static builds the table once, on first use.
const std::vector<Query>& queries() {
    static const std::vector<Query> table = {
        {"lora/config", {"config"}, false, "[LORA]"},
        {"lora/devices/stats", {"device", "stats"}, true, "[LORA]"},
        {"lora/stats", {"stats"}, false, "[LORA]"},
        {"lora/gateways", {"gateway", "list", "json"}, false, "[LORA]"},
        {"lora/joinRequests", {"join", "requests", "json"}, false, "[LORA]"},
        {"lora/packets/join", {"packet", "joins", "json"}, false, "[LORA]"},
        {"lora/packets/up", {"packet", "up"}, true, "[LORA]"},
        {"lora/packets/down", {"packet", "down"}, true, "[LORA]"},
        {"lora/packets/queue", {"packet", "queue"}, true, "[LORA]"},
        {"lora/packets/recent", {"packet", "recent", "json"}, false, "[LORA]"},
        {"lora/packets", {"packet", "list"}, true, "[LORA]"},
        {"lora/profiles/device", {"profiles", "device", "list", "json"}, false, "[GET-DEVICE-PROFILES]"},
        {"lora/profiles/network", {"profiles", "network", "list", "json"}, false, "[GET-NETWORK-PROFILE]"},
    };
    return table;
}

// Any failure gets one fixed 500 text, whatever went wrong; the details are only in the log. On
// success the caller's value is moved into the response.
void answerQuery(bool done, Json::Value& result, API::Response& response) {
    if (!done) {
        response.setError(QUERY_FAILED, 500);
        return;
    }
    response.setSuccess();
    response.setResult(std::move(result));
}

// A long list answered as the console wrote it: its rows are passed on
// unchanged, so the usual text goes into the answer without being read into
// values first.
void answerList(const std::vector<std::string>& words, const char* tag, API::Response& response) {
    std::string list;
    const bool read = LoraRadioctl::readList(words, tag, list);
    // If setResultText refuses the raw text, the list is parsed into values and answered through
    // answerQuery. A failed read also ends there, as a 500, without any parse being attempted.
    if (read && response.setResultText(list)) {
        response.setSuccess();
        return;
    }
    Json::Value result;
    answerQuery(read && LoraRadioctl::parseList(list, tag, result), result, response);
}

// lora/devices[/<EUI> | /page/<n>] and the same for sessions.
void answerRecords(const std::string& path, const LoraPaths::Records& records, API::Response& response) {
    // Shapes by part count: "lora/devices" (2) lists everything, "lora/devices/0011-22aa" (3) runs
    // one EUI query, and "lora/devices/page/3" (4) lists one page. Any other shape is a 404, and
    // radioctl is not run.
    const std::vector<std::string> parts = Text::split(path, '/');
    const std::string word = records.consoleWord;
    if (parts.size() == 2) {
        answerList({word, "list"}, records.tag, response);
    } else if (parts.size() == 3 && LoraRadioctl::isHexString(parts[2])) {
        Json::Value result;
        const bool done = LoraRadioctl::query({word, parts[2]}, records.tag, result);
        answerQuery(done, result, response);
    } else if (parts.size() == 4 && parts[2] == "page" && LoraRadioctl::isPageNumber(parts[3])) {
        answerList({word, "page", parts[3]}, records.tag, response);
    } else {
        LoraPaths::notFound(path, response);
    }
}

void answerStationConfig(API::Response& response) {
    // The file name comes from the System() facts and is read from the mapped "/opt/lora/" folder.
    // A read failure and a parse failure give the same 500 text and differ only in the log.
    const std::string file = stationConfigFile(System());
    std::string text;
    Json::Value result;
    if (!NRV::System::readFile(Paths::map(STATION_FOLDER + file), text)) {
        NRV_LOG_ERROR("[LORA] Unable to read %s%s", STATION_FOLDER, file.c_str());
        response.setError("Failed to read the station configuration", 500);
        return;
    }
    if (!LoraRadioctl::parseReply(text, result)) {
        NRV_LOG_ERROR("[LORA] Error parsing JSON: [%s]", NRV::Text::forLog(text).c_str());
        response.setError("Failed to read the station configuration", 500);
        return;
    }
    response.setSuccess();
    response.setResult(std::move(result));
}

bool textContains(const Json::Value& object, const char* key, const char* part) {
    // A fact that is missing or not text counts as no match, so an absent fact simply falls
    // through to the next case.
    if (!object.isObject() || !object.isMember(key) || !object[key].isString()) return false;
    return object[key].asString().find(part) != std::string::npos;
}

bool has(const Json::Value& object, const char* key) { return object.isObject() && object.isMember(key); }

}  // namespace

Outcome answer(const std::string& path, API::Response& response) {
    for (const Query& entry : queries()) {
        if (path != entry.path) continue;
        if (entry.throughFile) {
            answerList(entry.words, entry.tag, response);
            return Outcome::ANSWERED;
        }
        Json::Value result;
        const bool done = LoraRadioctl::query(entry.words, entry.tag, result);
        answerQuery(done, result, response);
        return Outcome::ANSWERED;
    }
    if (const LoraPaths::Records* records = LoraPaths::recordsOf(path)) {
        answerRecords(path, *records, response);
        return Outcome::ANSWERED;
    }
    if (path == "lora/station/default_conf") {
        answerStationConfig(response);
        return Outcome::ANSWERED;
    }
    return Outcome::UNKNOWN_PATH;
}

std::string stationConfigFile(const Json::Value& system) {
    // "BRSAP3" is tested before "BRSAP" because it also contains that text. Example: productId
    // "BRSAP3..." with loraProductId containing "E00" gives "station-sx1303.conf.E00". A BRSAP
    // device with no hardwareVersion, or with "BRSAP-0.1", gives "station.conf"; otherwise "868"
    // in loraProductId picks the EU868 file, and anything else the US915 file.
    if (textContains(system, "productId", "BRSAP3")) {
        return textContains(system, "loraProductId", "E00") ? "station-sx1303.conf.E00" : "station-sx1303.conf.U00";
    }
    if (textContains(system, "productId", "BRSAP")) {
        if (!has(system, "hardwareVersion") || textContains(system, "hardwareVersion", "BRSAP-0.1")) {
            return "station.conf";
        }
        return textContains(system, "loraProductId", "868") ? "brsap2-station.conf.EU868"
                                                             : "brsap2-station.conf.US915";
    }
    // Other devices look only at the first accessory card. If its hwVersion contains "PXBD-003",
    // that card's own productId picks the sx1303 file. A missing, empty or non-array list falls
    // through to "station.conf".
    const Json::Value& cards = has(system, "accessoryCards") ? system["accessoryCards"] : Json::Value::nullSingleton();
    if (cards.isArray() && !cards.empty() && textContains(cards[0], "hwVersion", "PXBD-003")) {
        return textContains(cards[0], "productId", "E00") ? "station-sx1303.conf.E00" : "station-sx1303.conf.U00";
    }
    return "station.conf";
}

}  // namespace LoraQueries
}  // namespace GWX
}  // namespace NRV
