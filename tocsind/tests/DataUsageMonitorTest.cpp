#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>


#include "AlertConfig.h"
#include "DataPlan.h"
#include "MonitorTestSupport.h"
#include "LogCapture.h"
#include "MonitorDataUsage.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

using NRV::Testing::readBoardFile;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

const uint64_t THRESHOLD = 83886080;  // 80 % of 100 MB

time_t noonOf(int year, int month, int day) {
    DataPlan::Date date;
    date.year = year;
    date.month = month;
    date.day = day;
    // Local midnight of the date plus 12 hours, so the monitor starts in the middle of that local
    // day.
    return static_cast<time_t>(DataPlan::localMidnight(date) + 12 * 3600);
}

// History answer: one day before the period, then the period's days with
// `inPeriod` bytes in all.
std::string history(const std::string& dayBefore, const std::string& firstDay, uint64_t inPeriod) {
    // The three entries add up to exactly inPeriod: (inPeriod - 1000) + 600 + 400, while the huge
    // first day must fall before the period. The subtraction is unsigned, so inPeriod must be at
    // least 1000.
    return R"({"code":200,"result":{"history":[)"
           R"({"date":")" + dayBefore + R"(","rx":999999999,"tx":999999999},)"
           R"({"date":")" + firstDay + R"(","rx":)" + std::to_string(inPeriod - 1000) + R"(,"tx":600},)"
           R"({"date":"3/10/2024","rx":400,"tx":0}]}})";
}

class DataUsageMonitorTest : public ::testing::Test {
protected:
    // Each test starts from default alert settings and no saved state; dataPlanStartDate 1 makes
    // the monthly period start on the 1st.
    void SetUp() override {
        AlertConfig::resetForTest();
        removeBoardPath("/var/config/tocsind");
        DataUsageAlert& plan = AlertConfig::instance().dataUsage;
        plan.enabled = true;
        plan.allowanceBytes = 100 * 1048576ull;
        plan.alertOnPercent = 80;
        plan.thresholdBytes = THRESHOLD;
        plan.dataPlanStartDate = 1;
        ASSERT_TRUE(api.isListening());
    }
    void TearDown() override { AlertConfig::resetForTest(); }

    // A monitor started at noon of `day` on a server of its own.
    std::unique_ptr<MonitorDataUsage> start(time_t wallTime) {
        // The previous server is destroyed here; in the loop test each monitor goes out of scope
        // before the next start() call.
        server.reset(new MonitorTestServer(wallTime));
        std::unique_ptr<MonitorDataUsage> monitor(new MonitorDataUsage(*server));
        EXPECT_TRUE(monitor->init());
        return monitor;
    }

    NRV::Testing::UnixSocketStandIn api{localApiSocket()};
    std::unique_ptr<MonitorTestServer> server;
};

}  // namespace

TEST_F(DataUsageMonitorTest, NotifiesOncePerPeriodWhenUsagePassesTheThreshold) {
    auto monitor = start(noonOf(2024, 3, 10));
    EXPECT_TRUE(server->hasTimer(MonitorDataUsage::TICK_TIMER, 60000));
    ASSERT_EQ(1u, server->subscriptions().size());
    EXPECT_EQ(MonitorDataUsage::DATA_PLAN_KIND, server->subscriptions()[0].kind);

    // Usage exactly at the threshold raises nothing; only the next answer, one byte above it,
    // notifies.
    api.answer(200, history("2/29/2024", "3/1/2024", THRESHOLD));
    server->runForSeconds(60);
    EXPECT_TRUE(server->dataUsage.empty());
    // The history request names the ppp0 interface.
    EXPECT_EQ("/api/stats/ifaceHistory/ppp0", api.targets().at(0));

    api.answer(200, history("2/29/2024", "3/1/2024", THRESHOLD + 1));
    server->runForSeconds(60);
    ASSERT_EQ(1u, server->dataUsage.size());
    const NotifyDataUsage& record = server->dataUsage[0];
    EXPECT_EQ(THRESHOLD + 1, record.usageBytes);
    EXPECT_EQ(THRESHOLD, record.thresholdBytes);
    EXPECT_EQ(104857600u, record.allowanceBytes);
    EXPECT_EQ(80u, record.alertOnPercent);
    const Json::Value state = TestJson::parseJson(readBoardFile(MonitorDataUsage::STATE_FILE));
    // The saved notifyDay is the wall time of the second tick, 120 s after start.
    EXPECT_EQ(noonOf(2024, 3, 10) + 120, state["notifyDay"].asInt64());

    // Ten more minutes of ticks in the same period raise nothing more.
    server->runForSeconds(600);
    EXPECT_EQ(1u, server->dataUsage.size());
}

TEST_F(DataUsageMonitorTest, StateFileCarriesTheNotificationOverARestart) {
    // A notification saved at midnight of March 1 belongs to the period that starts that day and
    // blocks a new one; one saved on February 29 belongs to the previous period.
    struct Case {
        const char* what;
        time_t notified;  // 0: no state file
        bool notifies;
    } cases[] = {
        {"never notified", 0, true},
        {"notified on the first day of this period", noonOf(2024, 3, 1) - 12 * 3600, false},
        {"notified in the last period", noonOf(2024, 2, 29), true},
    };
    // The answer is queued once, before the loop, for all three cases.
    api.answer(200, history("2/29/2024", "3/1/2024", THRESHOLD + 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the folder leaves only the state file that this case writes.
        removeBoardPath("/var/config/tocsind");
        if (c.notified != 0)
            writeBoardFile(MonitorDataUsage::STATE_FILE, "{\"notifyDay\": " + std::to_string(c.notified) + "}\n");
        auto monitor = start(noonOf(2024, 3, 10));
        server->runForSeconds(60);
        EXPECT_EQ(c.notifies ? 1u : 0u, server->dataUsage.size());
    }
}

TEST_F(DataUsageMonitorTest, IntervalPlanCountsFromItsStartDate) {
    DataUsageAlert& plan = AlertConfig::instance().dataUsage;
    plan.notMonthly = true;
    plan.interval = 7;
    plan.intervalStartDate = "3/1/2024";
    auto monitor = start(noonOf(2024, 3, 10));
    // The anchor is local midnight of intervalStartDate 3/1/2024; 7-day steps from it fall on
    // March 1 and March 8, so at noon of March 10 the week began on March 8.
    EXPECT_EQ(noonOf(2024, 3, 1) - 12 * 3600, monitor->anchor());
    // The week began on March 8: March 7 is left out.
    api.answer(200, history("3/7/2024", "3/8/2024", THRESHOLD + 1));
    server->runForSeconds(60);
    ASSERT_EQ(1u, server->dataUsage.size());
    EXPECT_EQ(THRESHOLD + 1, server->dataUsage[0].usageBytes);
}

// With an interval of 0 days there is no period: every tick is skipped before any API request, yet
// the tick timer stays armed.
TEST_F(DataUsageMonitorTest, IntervalPlanWithoutDaysSkipsItsTicks) {
    DataUsageAlert& plan = AlertConfig::instance().dataUsage;
    plan.notMonthly = true;
    plan.interval = 0;
    NRV::Testing::LogCapture log;
    auto monitor = start(noonOf(2024, 3, 10));
    server->runForSeconds(180);
    EXPECT_TRUE(api.targets().empty());
    EXPECT_TRUE(log.contains("tick skipped"));
    EXPECT_TRUE(server->hasTimer(MonitorDataUsage::TICK_TIMER));
}

TEST_F(DataUsageMonitorTest, FailedHistoryCountsAsNoUsage) {
    NRV::Testing::LogCapture log;
    auto monitor = start(noonOf(2024, 3, 10));
    // A 500 status is logged and treated as zero usage, so nothing is notified.
    api.answer(500, "{}");
    server->runForSeconds(60);
    EXPECT_TRUE(server->dataUsage.empty());
    EXPECT_TRUE(log.contains("get traffic history for ppp failed"));
}
