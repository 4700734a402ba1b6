/*
 * Checks the date arithmetic behind data-plan periods: where a monthly period starts for a given
 * day and start day, where a fixed-length interval period starts relative to its anchor, and how a
 * day-by-day traffic history is summed over a date range that includes both ends. Dates are
 * compared through their text form, so a failure prints readable year-month-day values.
 */
#include <gtest/gtest.h>

#include <string>

#include <nrv/Text.h>

#include "DataPlan.h"
#include "LogCapture.h"
#include "TestJson.h"

using DataPlan::Date;

namespace {

Date date(int year, int month, int day) {
    Date d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

// Unpadded year-month-day text, such as 2023-2-28, so that EXPECT_EQ failures show the dates and
// not raw fields.
std::string text(const Date& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

}  // namespace

// A day before the start day counts against the unheld start day: April 30 is before day 31, so
// the period starts on March 31 and is not held to April 30. A start day of 0 gives the 1st.
TEST(DataPlanTest, MonthlyPeriodStartsOnTheStartDayHeldToTheMonthsEnd) {
    struct Case {
        Date today;
        int startDay;
        Date start;
    } cases[] = {
        {date(2023, 3, 5), 31, date(2023, 2, 28)},    // common year
        {date(2024, 3, 5), 31, date(2024, 2, 29)},    // leap year
        {date(2100, 3, 5), 30, date(2100, 2, 28)},    // century, not leap
        {date(2023, 4, 30), 31, date(2023, 3, 31)},
        {date(2023, 3, 5), 10, date(2023, 2, 10)},
        {date(2024, 1, 10), 15, date(2023, 12, 15)},  // back over the year
        {date(2024, 3, 15), 15, date(2024, 3, 15)},   // the start day itself
        {date(2024, 3, 1), 0, date(2024, 3, 1)},      // no start day: the 1st
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(c.start), text(DataPlan::monthlyPeriodStart(c.today, c.startDay)))
            << text(c.today) << " start day " << c.startDay;
    }
}

// Expected starts follow anchor + floor((now - anchor) / step) * step, which also rounds down
// before the anchor: anchor - 2 weeks - 1 s lies in the third week back, so its start is anchor -
// 3 weeks.
TEST(DataPlanTest, IntervalPeriodIsTheLatestWholeStepFromTheAnchorNotAfterNow) {
    const int64_t week = 7 * 86400;
    const int64_t anchor = 1700000000;
    struct Case {
        int64_t now;
        int64_t start;
    } cases[] = {
        {anchor, anchor},
        {anchor + 1, anchor},
        {anchor + week - 1, anchor},
        {anchor + week, anchor + week},
        {anchor + 3 * week + 5, anchor + 3 * week},
        // anchored on a future date: whole weeks before the anchor
        {anchor - 1, anchor - week},
        {anchor - week, anchor - week},
        {anchor - 2 * week - 1, anchor - 3 * week},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.start, DataPlan::intervalPeriodStart(anchor, c.now, week)) << "now " << c.now - anchor;
    }
}

TEST(DataPlanTest, UsageAddsTheDaysOfThePeriodAndSkipsUnreadableDates) {
    const Json::Value history = TestJson::parseJson(R"([
        {"date": "12/14/2023", "rx": 1000, "tx": 1000},
        {"date": "12/15/2023", "rx": 1, "tx": 2},
        {"date": "12/31/2023", "rx": 10, "tx": 20},
        {"date": "yesterday", "rx": 5000, "tx": 5000},
        {"rx": 5000, "tx": 5000},
        {"date": "1/10/2024", "rx": 100, "tx": 200},
        {"date": "1/11/2024", "rx": 7000, "tx": 7000},
        {"date": "1/5/2024", "rx": "many", "tx": 400}
    ])");
    NRV::Testing::LogCapture log;
    // Dates run month/day/year and both ends count: 12/15 (3) + 12/31 (30) + 1/10 (300) + 1/5
    // (only its tx of 400, since its rx is not a number) = 733. 12/14 and 1/11 fall outside, and
    // the undated and the unreadable entries each log one skip line.
    EXPECT_EQ(733u, DataPlan::periodUsage(history, date(2023, 12, 15), date(2024, 1, 10)));
    EXPECT_EQ(2u, NRV::Text::count(log.text(), "invalid date in history, skip day"));
}
