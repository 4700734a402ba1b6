#include <gtest/gtest.h>

#include "Util/ThrottledReport.h"

namespace {

TEST(ThrottledReportTest, ReportsAtOnceThenAtMostOncePerInterval) {
    ThrottledReport report(60000);
    // Times far from 0 and a first one at 5: the first report never waits.
    const struct {
        uint64_t nowMs;
        uint64_t reported;
    } steps[] = {
        {5, 1},          // the first, at once
        {6, 0},          // within the minute: counted only
        {59000, 0},      //
        {60004, 0},      // just short of a minute after the last report
        {60005, 4},      // due: these four since the last report
        {60006, 0},      //
        {500000, 2},     // a long pause, then the next one is due at once
        {500001, 0},     //
    };
    for (const auto& step : steps) EXPECT_EQ(step.reported, report.count(step.nowMs)) << step.nowMs;
    EXPECT_EQ(8u, report.total());
}

}  // namespace
