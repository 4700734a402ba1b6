// The alert history file: the alert daemon appends one JSON object per line;
// the alert controller lists the complete ones and empties the file.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/StrictJson.h>

#include "controllers/monitoring/AlertController.h"

namespace NRV {
namespace GWX {

namespace {

const char* const HISTORY_FILE = "/var/config/tocsind/history.json";
const char* const KEY_DATETIME = "datetime";
const char* const KEY_EVENT_GROUP = "eventGroup";
const char* const REQUIRED[] = {KEY_DATETIME, "snmp", "sms", "email", "notifyGroup", "message"};

bool isComplete(const Json::Value& record) {
    if (!record.isObject()) return false;
    for (const char* key : REQUIRED) {
        if (!record.isMember(key)) return false;
    }
    return true;
}

// "2024-03-05 14:07" (anything after the minutes is ignored) as
// "03/05/2024 14:07"; the text unchanged when it does not parse.
void convertDate(Json::Value& datetime) {
    if (!datetime.isString()) return;
    struct tm time;
    std::memset(&time, 0, sizeof(time));
    if (strptime(datetime.asCString(), "%F %R", &time) == nullptr) return;
    char text[20];
    if (std::strftime(text, sizeof(text), "%m/%d/%Y %H:%M", &time) > 0) datetime = text;
}

}  // namespace

void AlertController::readHistory(Json::Value& records) {
    const std::string path = NRV::Paths::map(HISTORY_FILE);
    std::ifstream file(path);
    if (!file) {
        NRV_LOG_WARNING("[ALERTCONTROLLER][HISTORY] Failed to open alert history file [%s]", HISTORY_FILE);
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty()) continue;
        Json::Value record;
        std::string errors;
        // A line the daemon is still writing, or any other broken line, is
        // left out.
        if (!NRV::parseStrictJson(line, record, errors) || !isComplete(record)) continue;
        if (!record.isMember(KEY_EVENT_GROUP)) record[KEY_EVENT_GROUP] = "";
        convertDate(record[KEY_DATETIME]);
        records.append(record);
    }
}

void AlertController::clearHistory() {
    // Truncated, not removed: the daemon keeps appending to the same file.
    std::ofstream file(NRV::Paths::map(HISTORY_FILE), std::ios::out | std::ios::trunc);
    if (!file) {
        NRV_LOG_WARNING("[ALERTCONTROLLER][HISTORY] Failed to remove alert history file [%s] (%s)", HISTORY_FILE,
                        std::strerror(errno));
    }
}

}  // namespace GWX
}  // namespace NRV
