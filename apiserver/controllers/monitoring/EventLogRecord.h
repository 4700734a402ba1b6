#pragma once
// The records of the event log ring file as the system logger writes them:
//   "<134>2026-03-01T12:00:00.000000+02:00 gw app: text"
// a syslog priority, a 32-character timestamp with a numeric offset, the
// host name and the message.
#include <cstdint>
#include <ctime>
#include <string>

namespace NRV {
namespace GWX {
namespace EventLog {

// Length of the timestamp: "YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM".
const std::size_t TIMESTAMP_LENGTH = 32;

struct Record {
    uint32_t priority = 0;
    std::string facility;
    std::string severity;
    // As stored: up to 32 characters, fewer when the record ends earlier.
    std::string timestamp;
    std::string message;
};

// The facility text of a priority ("Unknown" from 192 on).
const char* facilityText(uint32_t priority);
// The severity text of a priority, "EMERGENCY" to "DEBUG".
const char* severityText(uint32_t priority);

// Splits a record text; false when it does not start with "<priority>".
// A record without a blank after the host name keeps its whole text as the
// message.
bool parseRecord(const std::string& text, Record& record);

// The instant of a full 32-character timestamp, offset applied; false for a
// shorter or malformed one. Independent of the process's locale and time zone.
bool recordInstant(const std::string& timestamp, std::time_t& instant);

// The instant as the device's local time, "MM/DD/YYYY HH:MM:SS".
std::string localTimeText(std::time_t instant);

}  // namespace EventLog
}  // namespace GWX
}  // namespace NRV
