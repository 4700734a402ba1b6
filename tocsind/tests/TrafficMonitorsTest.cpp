/*
 * Tests the byte counting behind the ethernet and cellular traffic reports. InterfaceCounters is
 * fed readings directly, while the monitors read rx_bytes and tx_bytes files that counters()
 * writes under the test board root, and a MonitorTestServer clock starting at START drives them. A
 * period's total adds the bytes counted before each counter drop to the bytes counted after it, so
 * a reset loses nothing. With periodicInterval at 1, the tests expect one report per 3600
 * simulated seconds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AlertConfig.h"
#include "MonitorTestSupport.h"
#include "MonitorCellularTraffic.h"
#include "MonitorEthernetTraffic.h"
#include "TestRoot.h"

using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

const time_t START = 1700000000;
const uint64_t MB = 1048576;

// Writes both counters of one interface, each ending in a newline as the kernel's statistics files
// do.
void counters(const std::string& interface, uint64_t received, uint64_t sent) {
    const std::string folder = "/sys/class/net/" + interface + "/statistics/";
    writeBoardFile(folder + "rx_bytes", std::to_string(received) + "\n");
    writeBoardFile(folder + "tx_bytes", std::to_string(sent) + "\n");
}

class TrafficMonitorTest : public ::testing::Test {
protected:
    // Each test starts from default alert settings and no interfaces, so counter files from an
    // earlier test cannot reach a report.
    void SetUp() override {
        AlertConfig::resetForTest();
        removeBoardPath("/sys/class/net");
        AlertConfig::instance().ethernetTraffic.periodicInterval = 1;
        AlertConfig::instance().cellularTraffic.periodicInterval = 1;
    }
    void TearDown() override { AlertConfig::resetForTest(); }

    // The server's clock begins at START, so report periods can be checked against START plus
    // elapsed seconds.
    MonitorTestServer server{START};
};

}  // namespace

// Each case first takes a period at base, so the total is counted from base. For "reset within the
// period", 1000 follows 200, then 50 is a drop: 1000 - 200 = 800 is carried, the counter restarts
// from zero, and 300 brings the total to 1100.
TEST(InterfaceCountersTest, CounterResetLosesNoBytes) {
    struct Case {
        const char* what;
        std::vector<uint64_t> samples;  // received counts; sent moves alike
        uint64_t base;
        uint64_t reported;
    } cases[] = {
        {"climbing", {100, 400, 1000}, 100, 900},
        {"reset within the period", {1000, 50, 300}, 200, 1000 + 300 - 200},
        {"two resets", {500, 20, 10, 40}, 0, 500 + 20 + 40},
        {"vanished interface", {700, 0}, 100, 600},
    };
    // For two resets, 500 is carried at the drop to 20 and 20 at the drop to 10, then 40 adds as
    // counted from zero: 560. A vanished interface reading 0 after 700 reports 600, and the next
    // period counts 5 up from 0.
    for (const Case& c : cases) {
        InterfaceCounters counters;
        counters.sample(c.base, c.base);
        counters.takePeriod();
        for (uint64_t value : c.samples) counters.sample(value, value);
        const TrafficPair pair = counters.takePeriod();
        EXPECT_EQ(c.reported, pair.received) << c.what;
        EXPECT_EQ(c.reported, pair.sent) << c.what;
        // The next period starts from the last reading.
        counters.sample(c.samples.back() + 5, c.samples.back() + 5);
        EXPECT_EQ(5u, counters.takePeriod().received) << c.what;
    }
}

TEST_F(TrafficMonitorTest, EachReportCarriesItsPeriodAndEveryPort) {
    // A device without eth2: its pair stays 0.
    counters("eth0", 3 * MB, 1 * MB);
    counters("eth1", 100, 200);
    MonitorEthernetTraffic monitor(server);
    ASSERT_TRUE(monitor.init());

    counters("eth0", 13 * MB, 2 * MB);
    server.runForSeconds(3600);
    counters("eth0", 18 * MB, 2 * MB + 7);
    counters("eth1", 150, 250);
    server.runForSeconds(3600);

    ASSERT_EQ(2u, server.ethernet.size());
    const NotifyEthernetTraffic& first = server.ethernet[0];
    // The first report covers what the counters held at start too.
    EXPECT_EQ(START, first.periodStart);
    EXPECT_EQ(START + 3600, first.periodEnd);
    EXPECT_EQ(13 * MB, first.receivedBytes[0]);
    EXPECT_EQ(2 * MB, first.sentBytes[0]);
    EXPECT_EQ(100u, first.receivedBytes[1]);
    EXPECT_EQ(200u, first.sentBytes[1]);
    EXPECT_EQ(0u, first.receivedBytes[2]);
    EXPECT_EQ(0u, first.sentBytes[2]);

    const NotifyEthernetTraffic& second = server.ethernet[1];
    EXPECT_EQ(START + 3600, second.periodStart);
    EXPECT_EQ(START + 7200, second.periodEnd);
    // The second period counts from the readings at the first report: 18 - 13 = 5 MB received and
    // 7 bytes sent on eth0, and 150 - 100 = 50 each way on eth1.
    EXPECT_EQ(5 * MB, second.receivedBytes[0]);
    EXPECT_EQ(7u, second.sentBytes[0]);
    EXPECT_EQ(50u, second.receivedBytes[1]);
    EXPECT_EQ(50u, second.sentBytes[1]);
}

// The drop from 1000 to 50 is only seen because the monitor samples during the 600-second runs.
// 1000 is carried, and 300 counted from zero gives 1300. Likewise 10 + 4 = 14 sent, all in the
// single report at 3600 seconds.
TEST_F(TrafficMonitorTest, SamplesCatchAResetBetweenReports) {
    counters("ppp0", 0, 0);
    MonitorCellularTraffic monitor(server);
    ASSERT_TRUE(monitor.init());
    counters("ppp0", 1000, 10);
    server.runForSeconds(600);
    counters("ppp0", 50, 1);  // the link came up again
    server.runForSeconds(600);
    counters("ppp0", 300, 4);
    server.runForSeconds(2400);
    ASSERT_EQ(1u, server.cellular.size());
    EXPECT_EQ(1300u, server.cellular[0].receivedBytes);
    EXPECT_EQ(14u, server.cellular[0].sentBytes);
    EXPECT_EQ(std::vector<int32_t>{Notify::CELLULAR_TRAFFIC}, server.types);
}

TEST_F(TrafficMonitorTest, UnreadableCountersCountAsZero) {
    counters("ppp0", 800, 80);
    MonitorCellularTraffic monitor(server);
    ASSERT_TRUE(monitor.init());
    writeBoardFile("/sys/class/net/ppp0/statistics/tx_bytes", "n/a\n");
    server.runForSeconds(5);
    // One unreadable file zeroes the whole reading: rx_bytes still holds 800, yet lastReceived
    // becomes 0 and the 800 is carried as after a reset.
    EXPECT_EQ(0u, monitor.interfaces()[0].lastReceived);
    EXPECT_EQ(800u, monitor.interfaces()[0].carriedReceived);
    counters("ppp0", 20, 2);
    server.runForSeconds(3595);
    ASSERT_EQ(1u, server.cellular.size());
    // The next reading of 20 counts from that zero, so 800 + 20 = 820 received and 80 + 2 = 82
    // sent.
    EXPECT_EQ(820u, server.cellular[0].receivedBytes);
    EXPECT_EQ(82u, server.cellular[0].sentBytes);
}
