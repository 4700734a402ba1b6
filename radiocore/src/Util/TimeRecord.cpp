/*
 * Converts between a broken-down UTC time record and text. It reads the current wall-clock time
 * into a record, formats it as ISO 8601 with or without microseconds, and parses full dates or a
 * time of day with an optional fraction. Both parsers clear valid first and set it only on
 * success, so on failure the earlier fields stay but are marked invalid. parseDateAndTime changes
 * only the time of day, so the date must come from an earlier parse or from currentUtcTime.
 * secondsUntil compares a record with the current time in whole seconds.
 */
#include "Util/TimeRecord.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "nrv/Text.h"

namespace {

// Up to six digits at `digits`, weighted 100000 down to 1 microsecond.
int readMicroseconds(const char* digits) {
    // Digits are weighted from the tenth of a second down: "25" gives 2*100000 + 5*10000 = 250000.
    // Reading stops at the first non-digit, and a seventh digit is ignored.
    int micros = 0;
    int weight = 100000;
    for (int i = 0; i < 6 && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        micros += (digits[i] - '0') * weight;
        weight /= 10;
    }
    return micros;
}

// Copies only the date and time of day, so microseconds play no part in secondsUntil.
std::tm toTm(const TimeRecord& record) {
    std::tm tm{};
    tm.tm_year = record.year - 1900;
    tm.tm_mon = record.month - 1;
    tm.tm_mday = record.day;
    tm.tm_hour = record.hour;
    tm.tm_min = record.minute;
    tm.tm_sec = record.second;
    return tm;
}

}  // namespace

void currentUtcTime(TimeRecord& record) {
    timespec now{};
    // CLOCK_REALTIME is wall-clock time since the Unix epoch, and gmtime_r splits its seconds into
    // UTC fields without gmtime's shared static buffer.
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    record.year = tm.tm_year + 1900;
    record.month = tm.tm_mon + 1;
    record.day = tm.tm_mday;
    record.hour = tm.tm_hour;
    record.minute = tm.tm_min;
    record.second = tm.tm_sec;
    // Nanoseconds are truncated to microseconds, giving 0 to 999999.
    record.microsecond = static_cast<int>(now.tv_nsec / 1000);
    record.valid = 1;
}

// With a four-digit year this is always 20 characters, and the fraction is dropped.
std::string formatIsoTime(const TimeRecord& record) {
    return NRV::Text::printf("%04d-%02d-%02dT%02d:%02d:%02dZ", record.year, record.month, record.day, record.hour,
                             record.minute, record.second);
}

std::string formatIsoTimeMicros(const TimeRecord& record) {
    return NRV::Text::printf("%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", record.year, record.month, record.day,
                             record.hour, record.minute, record.second, record.microsecond);
}

std::string currentIsoTime() {
    TimeRecord now;
    currentUtcTime(now);
    return formatIsoTime(now);
}

bool parseIsoTime(TimeRecord& record, const char* text) {
    if (text == nullptr) return false;
    record.valid = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // %*c skips any one character between date and time, so both "T" and a space work. Fewer than
    // six conversions, as with "2014-01-12", fail with valid already cleared.
    if (std::sscanf(text, "%u-%u-%u%*c%u:%u:%u", &year, &month, &day, &hour, &minute, &second) < 6) return false;
    record.year = static_cast<int>(year);
    record.month = static_cast<int>(month);
    record.day = static_cast<int>(day);
    record.hour = static_cast<int>(hour);
    record.minute = static_cast<int>(minute);
    record.second = static_cast<int>(second);
    record.microsecond = 0;
    record.valid = 1;
    // The fraction's point can only follow the date and the hour.
    std::size_t length = std::strlen(text);
    // The scan stops at a double quote, so a dot after a closing quote in surrounding text is not
    // taken: "...09Z\".5" keeps microsecond 0.
    for (std::size_t i = 12; i < length && text[i] != '"'; ++i) {
        if (text[i] == '.') {
            record.microsecond = readMicroseconds(text + i + 1);
            break;
        }
    }
    return true;
}

bool parseIsoTime(TimeRecord& record, const std::string& text) { return parseIsoTime(record, text.c_str()); }

bool parseDateAndTime(TimeRecord& record, const char* text) {
    if (text == nullptr) return false;
    record.valid = 0;
    unsigned hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // Dashes or colons are accepted between the fields. %n records how far the scan read, so the
    // fraction check looks just past the seconds: "11-45-30.25" reads 8 characters, text[8] is
    // '.', and the result is 250000 microseconds.
    if (std::sscanf(text, "%u-%u-%u%n", &hour, &minute, &second, &consumed) < 3) {
        // Reset so that a value stored by the failed dash scan cannot be used as the offset.
        consumed = 0;
        if (std::sscanf(text, "%u:%u:%u%n", &hour, &minute, &second, &consumed) < 3) return false;
    }
    record.hour = static_cast<int>(hour);
    record.minute = static_cast<int>(minute);
    record.second = static_cast<int>(second);
    // A missing fraction resets microseconds to 0 instead of keeping the old value.
    record.microsecond = text[consumed] == '.' ? readMicroseconds(text + consumed + 1) : 0;
    record.valid = 1;
    return true;
}

bool parseDateAndTime(TimeRecord& record, const std::string& text) { return parseDateAndTime(record, text.c_str()); }

// timegm reads the fields as UTC. The result is positive for a record in the future.
int64_t secondsUntil(const TimeRecord& record) {
    std::tm tm = toTm(record);
    return static_cast<int64_t>(timegm(&tm)) - static_cast<int64_t>(std::time(nullptr));
}
