#pragma once
// Calendar arithmetic of the cellular data plan: where the current billing
// period starts and how many bytes the interface history gives for it.
#include <cstdint>
#include <ctime>
#include <string>

#include <json/json.h>

namespace DataPlan {

// A calendar date; compared year first, then month, then day.
struct Date {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
};
bool operator<(const Date& a, const Date& b);
bool operator==(const Date& a, const Date& b);
inline bool operator<=(const Date& a, const Date& b) { return !(b < a); }

// The local date of a time in seconds since the epoch.
Date localDate(int64_t seconds);
// 00:00:00 local time of a date, in seconds since the epoch.
int64_t localMidnight(const Date& date);
// Days of a month (February: 29 in leap years).
int daysInMonth(int year, int month);

// Reads "month/day/year" (the history's and the settings' date texts).
bool readMonthDayYear(const std::string& text, Date& date);

// First day of the monthly billing period that holds `today`: the start day
// of this month when it has come, else of the previous month; held to the
// month's last day. A start day below 1 counts as the 1st.
Date monthlyPeriodStart(const Date& today, int startDay);

// Start of the interval period that holds `now`: the latest
// anchor + k * length (any integer k) not after now. `length` > 0.
int64_t intervalPeriodStart(int64_t anchor, int64_t now, int64_t length);

// Sum of "rx" and "tx" of the history days from `start` to `end` (both
// included). Days whose "date" does not read are logged and skipped.
uint64_t periodUsage(const Json::Value& history, const Date& start, const Date& end);

}  // namespace DataPlan
