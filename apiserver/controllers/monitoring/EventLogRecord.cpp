/*
 * Splits the system logger's event log records and reads their timestamps. parseRecord takes the
 * priority between "<" and ">", and names its facility and severity through facilityText and
 * severityText. It then keeps up to 32 timestamp characters and cuts the message after the host
 * name. recordInstant checks a full timestamp's fixed separator and digit positions and turns it
 * into an instant with the offset applied, which localTimeText prints in the device's local time.
 * The field table and the digit readers need a text of at least 32 characters, which recordInstant
 * checks before using them.
 */
#include "controllers/monitoring/EventLogRecord.h"

#include <array>

namespace NRV {
namespace GWX {
namespace EventLog {

namespace {

// The message starts after the first blank from here on (counted from the
// ">"): 32 timestamp characters, their blank, at least one of the host.
const std::size_t HOST_OFFSET = TIMESTAMP_LENGTH + 2;

// "YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM": the digit positions of each field.
struct Field {
    std::size_t position;
    std::size_t length;
};
const Field YEAR{0, 4};
const Field MONTH{5, 2};
const Field DAY{8, 2};
const Field HOUR{11, 2};
const Field MINUTE{14, 2};
const Field SECOND{17, 2};
const Field OFFSET_HOURS{27, 2};
const Field OFFSET_MINUTES{30, 2};
const std::size_t OFFSET_SIGN = 26;

// Reads the field's characters as a decimal number and returns false at the first non-digit. It
// indexes without bounds checks, so the text must reach position + length, for example 32
// characters for OFFSET_MINUTES at 30.
bool readDigits(const std::string& text, Field field, int& value) {
    value = 0;
    for (std::size_t i = field.position; i < field.position + field.length; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool hasSeparators(const std::string& text) {
    return text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':' &&
           text[19] == '.' && text[29] == ':';
}

// A decimal number that fits 32 bits, nothing else.
bool parsePriority(const std::string& text, uint32_t& value) {
    // Ten digits always fit 64 bits (9999999999 at most), so the UINT32_MAX check below sees the
    // true value. "134" gives 134, while "4294967296", "" and "1a" are refused.
    if (text.empty() || text.size() > 10) return false;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

const char* facilityText(uint32_t priority) {
    static const std::array<const char*, 24> texts = {
        "Kernel messages",
        "User-level messages",
        "Mail system",
        "System daemons",
        "Security/authorization messages",
        "Message generated internally by syslog",
        "Line printer subsystem",
        "Network news subsystem",
        "UUCP subsystem",
        "Clock daemon",
        "Security/authorization messages",
        "FTP daemon",
        "NTP subsystem",
        "Log audit",
        "Log alert",
        "Clock daemon",
        "Local use 0",
        "Local use 1",
        "Local use 2",
        "Local use 3",
        "Local use 4",
        "Local use 5",
        "Local use 6",
        "Local use 7",
    };
    // The facility is priority / 8: 134 gives 16, "Local use 0". From 192 on (facility 24) the
    // text is "Unknown".
    const uint32_t facility = priority / 8;
    return facility < texts.size() ? texts[facility] : "Unknown";
}

const char* severityText(uint32_t priority) {
    static const std::array<const char*, 8> texts = {"EMERGENCY", "ALERT",  "CRITICAL",      "ERROR",
                                                     "WARNING",   "NOTICE", "INFORMATIONAL", "DEBUG"};
    // The severity is priority % 8, always 0 to 7, so no bounds check is needed: 134 gives 6,
    // "INFORMATIONAL".
    return texts[priority % 8];
}

bool parseRecord(const std::string& text, Record& record) {
    if (text.empty() || text[0] != '<') return false;
    // The leading "<" puts any ">" at position 1 or later. "<>" leaves an empty priority, which
    // parsePriority refuses.
    const std::size_t close = text.find('>');
    if (close == std::string::npos) return false;
    if (!parsePriority(text.substr(1, close - 1), record.priority)) return false;
    record.facility = facilityText(record.priority);
    record.severity = severityText(record.priority);
    // substr stops at the end of the text, so a record cut short keeps a shorter timestamp, which
    // recordInstant later refuses.
    record.timestamp = text.substr(close + 1, TIMESTAMP_LENGTH);
    // Searching from the host's first character finds the blank after the host name. In
    // "<134>2026-03-01T12:00:00.000000+02:00 gw app: text" that is the blank after "gw", which
    // leaves "app: text".
    const std::size_t blank = text.find(' ', close + HOST_OFFSET);
    record.message = blank == std::string::npos ? text : text.substr(blank + 1);
    return true;
}

bool recordInstant(const std::string& timestamp, std::time_t& instant) {
    // The length check must come first because hasSeparators and readDigits index up to position
    // 31 unchecked.
    if (timestamp.size() < TIMESTAMP_LENGTH || !hasSeparators(timestamp)) return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, offsetHours = 0, offsetMinutes = 0;
    if (!readDigits(timestamp, YEAR, year) || !readDigits(timestamp, MONTH, month) ||
        !readDigits(timestamp, DAY, day) || !readDigits(timestamp, HOUR, hour) ||
        !readDigits(timestamp, MINUTE, minute) || !readDigits(timestamp, SECOND, second) ||
        !readDigits(timestamp, OFFSET_HOURS, offsetHours) || !readDigits(timestamp, OFFSET_MINUTES, offsetMinutes)) {
        return false;
    }
    const char sign = timestamp[OFFSET_SIGN];
    // Each field is range-checked on its own. A second of 60 (a leap second) passes.
    if ((sign != '+' && sign != '-') || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60 || offsetHours > 23 || offsetMinutes > 59) {
        return false;
    }
    std::tm broken{};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    broken.tm_isdst = -1;
    // timegm reads the fields as UTC, so the process's time zone plays no part. A result of -1
    // counts as failure.
    const std::time_t utc = timegm(&broken);
    if (utc == static_cast<std::time_t>(-1)) return false;
    // The timestamp is local time at the given offset, so UTC is that time minus the offset.
    // 12:00:00+02:00 gives 12:00 minus 7200 s, which is 10:00 UTC; a "-" sign adds the offset
    // instead.
    const std::time_t offset = (offsetHours * 3600 + offsetMinutes * 60) * (sign == '-' ? -1 : 1);
    instant = utc - offset;
    return true;
}

std::string localTimeText(std::time_t instant) {
    std::tm local{};
    // localtime_r uses the process's time zone. "%m/%d/%Y %T" gives 19 characters such as
    // "03/01/2026 12:00:00", well inside the 32-byte buffer.
    localtime_r(&instant, &local);
    // Numbers only, so the locale's time category plays no part.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%m/%d/%Y %T", &local);
    return std::string(text, length);
}

}  // namespace EventLog
}  // namespace GWX
}  // namespace NRV
