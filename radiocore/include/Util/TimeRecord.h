#pragma once
// Broken-down UTC times and their ISO 8601 texts.
#include <cstdint>
#include <string>

// Narrow fields: every device keeps two of these.
struct TimeRecord {
    int32_t microsecond = 0;
    int16_t year = 0;
    int8_t month = 0;  // 1 to 12
    int8_t day = 0;
    int8_t hour = 0;
    int8_t minute = 0;
    int8_t second = 0;
    // Set when the record holds a time that was read or taken successfully.
    uint8_t valid = 0;
};
// The MAC layer's name for the same record.
using UtcTimeRecord = TimeRecord;

// The real-time clock broken down as UTC; sets valid. Never fails.
void currentUtcTime(TimeRecord& record);

// "YYYY-MM-DDTHH:MM:SSZ".
std::string formatIsoTime(const TimeRecord& record);
// "YYYY-MM-DDTHH:MM:SS.ffffffZ".
std::string formatIsoTimeMicros(const TimeRecord& record);
// The current UTC time as formatIsoTime writes it.
std::string currentIsoTime();

// Reads year-month-day, any one character, hour:minute:second, and an
// optional fraction after a "." (up to six digits, from the 13th character up
// to the end or a double quote). Reads "2014-01-12T08:59:28.123Z" as well as
// "2014-01-12 08:59:28 GMT". False for a null text or fewer than six numbers;
// the record is then left unchanged but for a cleared valid flag.
bool parseIsoTime(TimeRecord& record, const char* text);
bool parseIsoTime(TimeRecord& record, const std::string& text);

// Reads a time of day ("10:30:00", also "10-30-00", with an optional
// fraction) into hour, minute and second, keeping the record's date. False
// for a null text or fewer than three numbers.
bool parseDateAndTime(TimeRecord& record, const char* text);
bool parseDateAndTime(TimeRecord& record, const std::string& text);

// The record's time minus the current time, in whole seconds (both UTC).
int64_t secondsUntil(const TimeRecord& record);
