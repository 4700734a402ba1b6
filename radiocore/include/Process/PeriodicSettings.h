#pragma once
// Settings and parsing rules of the periodic worker threads, apart from the
// threads themselves.
#include <json/json.h>

#include <cstdint>
#include <string>

// The database backup thread's schedule from trimRows, trimInterval and
// backupInterval (an unsigned number of seconds or a decimal text; below 600
// seconds the default hour is used, with a warning).
struct BackupSchedule {
    uint64_t rowsToKeep = 100;
    uint64_t trimPeriodMs = 600000;
    uint64_t backupPeriodMs = 3600000;
};
BackupSchedule readBackupSchedule(const Json::Value& root);

// Reads the schedule and writes the backup period, in ms, back into
// `backupInterval` (the console shows it). Start-up runs it before the
// workers start, as no worker may add members to the shared document.
void settleBackupSchedule();
// The schedule settled at start-up.
const BackupSchedule& backupSchedule();

// An application-data datagram: "topic payload". Those of 20 bytes or less
// are ignored (false); without a blank the payload is empty.
bool splitAppDataDatagram(const std::string& datagram, std::string& topic, std::string& payload);
