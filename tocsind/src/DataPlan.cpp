/*
 * Date and time helpers for the data-plan monitor. They convert between epoch seconds and local
 * calendar dates, give leap-aware month lengths, find where a monthly or fixed-length billing
 * period starts, and sum the bytes of a daily traffic history between two dates. Dates are
 * compared field by field, and only periodUsage logs anything or reads JSON.
 */
#include "DataPlan.h"

#include <cstdio>

#include <nrv/Logger.h>

namespace DataPlan {

bool operator<(const Date& a, const Date& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
}

bool operator==(const Date& a, const Date& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

Date localDate(int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    Date date;
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    return date;
}

int64_t localMidnight(const Date& date) {
    std::tm local{};
    local.tm_year = date.year - 1900;
    local.tm_mon = date.month - 1;
    local.tm_mday = date.day;
    // The value -1 lets mktime decide whether daylight saving is in force, so the result is
    // midnight under the offset that applies on that day.
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

int daysInMonth(int year, int month) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return DAYS[(month - 1) % 12];
}

bool readMonthDayYear(const std::string& text, Date& date) {
    int month = 0;
    int day = 0;
    int year = 0;
    // The fields are stored as read, with no range checks; when the read fails the date is left
    // untouched.
    if (std::sscanf(text.c_str(), "%d/%d/%d", &month, &day, &year) != 3) return false;
    date.year = year;
    date.month = month;
    date.day = day;
    return true;
}

Date monthlyPeriodStart(const Date& today, int startDay) {
    if (startDay < 1) startDay = 1;
    Date start = today;
    // Example: on 10 March with start day 31, the 31st has not come yet, so the period began in
    // February and is held to the 29th in 2024.
    if (today.day < startDay) {
        if (today.month == 1) {
            start.month = 12;
            start.year = today.year - 1;
        } else {
            start.month = today.month - 1;
        }
    }
    const int last = daysInMonth(start.year, start.month);
    start.day = startDay < last ? startDay : last;
    return start;
}

int64_t intervalPeriodStart(int64_t anchor, int64_t now, int64_t length) {
    // Times in the past round down and times in the future round up. Example with length 100:
    // anchor 100 and now 350 give 100 + 100 * 2 = 300; anchor 500 and now 350 give 500 - 100 * 2 =
    // 300.
    if (anchor < now) return anchor + length * ((now - anchor) / length);
    if (anchor > now) return anchor - length * ((anchor - now + length - 1) / length);
    return anchor;
}

namespace {

uint64_t byteCount(const Json::Value& value) {
    // Negative, fractional, missing or text counts add nothing.
    return value.isUInt64() ? value.asUInt64() : 0;
}

}  // namespace

uint64_t periodUsage(const Json::Value& history, const Date& start, const Date& end) {
    uint64_t total = 0;
    if (!history.isArray()) return total;
    for (const Json::Value& day : history) {
        Date date;
        if (!day.isObject() || !day["date"].isString() || !readMonthDayYear(day["date"].asString(), date)) {
            NRV_LOG_WARNING("invalid date in history, skip day");
            continue;
        }
        if (start <= date && date <= end) total += byteCount(day["rx"]) + byteCount(day["tx"]);
    }
    return total;
}

}  // namespace DataPlan
