/*
 * Turns the trimRows, trimInterval and backupInterval settings into one BackupSchedule, and splits
 * application datagrams into topic and payload. settleBackupSchedule reads the configuration,
 * stores the result in a function-local static that backupSchedule() returns, and writes the
 * chosen backup period back into the configuration in milliseconds. Any call to backupSchedule()
 * before settleBackupSchedule gets a default-constructed schedule.
 */
#include "Process/PeriodicSettings.h"

#include <cctype>
#include <cstdlib>

#include "Process/ConfigJson.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

const uint64_t DEFAULT_BACKUP_PERIOD_MS = 3600000;
const uint64_t MINIMUM_BACKUP_PERIOD_MS = 600000;
const std::size_t SHORTEST_APP_DATAGRAM = 20;

BackupSchedule& settledSchedule() {
    static BackupSchedule schedule;
    return schedule;
}

// The text's leading decimal number; false when it has none.
bool readLeadingNumber(const std::string& text, uint64_t& number) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    if (start == text.size() || !std::isdigit(static_cast<unsigned char>(text[start]))) return false;
    number = std::strtoull(text.c_str() + start, nullptr, 10);
    return true;
}

// The configured value is in seconds and the result is in milliseconds. For example, 1800 gives
// 1800000, but 300 gives 300000, which is under the 600000 minimum, so the one-hour default is
// used. Values of other JSON types get the default without a log line.
uint64_t backupPeriodMs(const Json::Value& configured) {
    uint64_t seconds = 0;
    if (configured.isUInt64()) {
        seconds = configured.asUInt64();
    } else if (configured.isString()) {
        if (!readLeadingNumber(configured.asString(), seconds)) {
            NRV_LOG_ERROR("Could not read 'backupInterval' setting, using default of 1 hours");
            return DEFAULT_BACKUP_PERIOD_MS;
        }
    } else {
        return DEFAULT_BACKUP_PERIOD_MS;
    }
    if (seconds * 1000 < MINIMUM_BACKUP_PERIOD_MS) {
        NRV_LOG_WARNING("Backup interval below minimum of 10 minutes, setting to default 1 hour");
        return DEFAULT_BACKUP_PERIOD_MS;
    }
    return seconds * 1000;
}

}  // namespace

BackupSchedule readBackupSchedule(const Json::Value& root) {
    BackupSchedule schedule;
    const Json::Value& rows = ConfigJson::member(root, "trimRows");
    // A missing or non-unsigned trimRows keeps the schedule's default.
    if (rows.isUInt64()) schedule.rowsToKeep = rows.asUInt64();
    // A period of 0 would trim without pause.
    const Json::Value& trim = ConfigJson::member(root, "trimInterval");
    if (trim.isUInt64() && trim.asUInt64() > 0) schedule.trimPeriodMs = trim.asUInt64() * 1000;
    schedule.backupPeriodMs = backupPeriodMs(ConfigJson::member(root, "backupInterval"));
    return schedule;
}

void settleBackupSchedule() {
    Json::Value& root = networkServerConfig();
    settledSchedule() = readBackupSchedule(root);
    // Written back as milliseconds, so a later readBackupSchedule on the same configuration would
    // treat the value as seconds.
    root["backupInterval"] = static_cast<Json::UInt64>(settledSchedule().backupPeriodMs);
}

const BackupSchedule& backupSchedule() { return settledSchedule(); }

bool splitAppDataDatagram(const std::string& datagram, std::string& topic, std::string& payload) {
    // Datagrams of 20 bytes or fewer are rejected.
    if (datagram.size() <= SHORTEST_APP_DATAGRAM) return false;
    const std::size_t blank = datagram.find(' ');
    // The topic is everything before the first blank. With no blank, the whole datagram becomes
    // the topic and the payload is left empty.
    topic = datagram.substr(0, blank);
    payload = blank == std::string::npos ? std::string() : datagram.substr(blank + 1);
    return true;
}
