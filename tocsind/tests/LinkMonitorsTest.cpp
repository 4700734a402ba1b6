#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <nrv/Text.h>

#include "AlertConfig.h"
#include "MonitorTestSupport.h"
#include "LogCapture.h"
#include "MonitorCellularFailure.h"
#include "MonitorEthernetFailure.h"
#include "MonitorSignalStrength.h"
#include "MonitorWifiWanFailure.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

using NRV::Testing::LogCapture;
using NRV::Testing::readBoardFile;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// Wall time at test clock 0; saved notification times are compared against offsets from it.
const time_t START = 1700000000;

class LinkMonitorTest : public ::testing::Test {
protected:
    // Each test starts with no saved state, no interface or PPP status files, a 60 s failure
    // period and a one-hour gap between notifications.
    void SetUp() override {
        AlertConfig::resetForTest();
        removeBoardPath("/var/config/tocsind");
        removeBoardPath("/sys/class/net");
        removeBoardPath("/var/run/pppstatus.pid");
        config().ethernetFailure.interval = 60;
        config().ethernetFailure.minWaitTimeAfterAlarm = 1;
    }
    void TearDown() override { AlertConfig::resetForTest(); }

    static AlertConfig& config() { return AlertConfig::instance(); }
    // Writes eth0's status followed by a newline, as the status files are read.
    static void ethernet(const std::string& state) { writeBoardFile("/sys/class/net/eth0/operstate", state + "\n"); }
    // The saved notifyHour is compared with wall times in seconds, such as START + 60.
    static int64_t savedTime() {
        return TestJson::parseJson(readBoardFile(MonitorEthernetFailure::STATE_FILE))["notifyHour"].asInt64();
    }

    MonitorTestServer server{START};
};

}  // namespace

TEST_F(LinkMonitorTest, ShortOutageIsLoggedButNotNotified) {
    ethernet("up");
    LogCapture log;
    MonitorEthernetFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    ethernet("down");
    server.runForSeconds(50);
    // The link goes down after init and is seen down at the poll 5 s in; the failure timer is set
    // 60 s after that, at 65000 ms.
    EXPECT_TRUE(server.hasTimer(MonitorStatusAlarm::FAILURE_TIMER, 65000));
    ethernet("up");
    // The link is back up before the failure period ends: the failure timer is dropped, polling
    // goes on and nothing is notified, though both changes are logged.
    server.runForSeconds(300);
    EXPECT_TRUE(server.types.empty());
    EXPECT_FALSE(server.hasTimer(MonitorStatusAlarm::FAILURE_TIMER));
    EXPECT_TRUE(server.hasTimer(MonitorStatusAlarm::POLL_TIMER));
    EXPECT_TRUE(log.contains("ethernet failure is down"));
    EXPECT_TRUE(log.contains("ethernet failure is up"));
}

TEST_F(LinkMonitorTest, LastingOutageRepeatsOnlyAfterTheNotificationGap) {
    ethernet("down");
    MonitorEthernetFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    // Found down at start: the failure time runs from start-up.
    EXPECT_TRUE(server.hasTimer(MonitorStatusAlarm::FAILURE_TIMER, 60000));
    server.runForSeconds(60);
    ASSERT_EQ(std::vector<int32_t>{Notify::ETHERNET_FAILURE}, server.types);
    EXPECT_EQ(START + 60, savedTime());

    // New failure periods keep running, but the hour's gap holds.
    server.runUntil(3660 * 1000);
    EXPECT_EQ(1u, server.types.size());
    server.runUntil(3720 * 1000);
    EXPECT_EQ(2u, server.types.size());
    EXPECT_EQ(START + 3720, savedTime());
}

TEST_F(LinkMonitorTest, WithoutGapEveryFailurePeriodNotifies) {
    // With no gap, detection at 5 s plus three 60 s periods gives three notifications in 185 s.
    config().ethernetFailure.minWaitTimeAfterAlarm = 0;
    ethernet("up");
    MonitorEthernetFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    ethernet("down");
    server.runForSeconds(5 + 3 * 60);
    EXPECT_EQ(3u, server.types.size());
}

TEST_F(LinkMonitorTest, StateFileDecidesTheFirstNotificationAfterStart) {
    // The failure period ends at START + 60.
    struct Case {
        const char* what;
        std::function<std::string()> stateFile;  // nullptr: no file
        int gapHours;
        bool notified;
        bool loadFails;
    } cases[] = {
        {"no state file", nullptr, 24, true, true},
        {"broken state file", [] { return std::string("{\"notifyHour\": "); }, 24, true, true},
        {"not an object", [] { return std::string("[1]"); }, 24, true, true},
        {"time not a number", [] { return std::string("{\"notifyHour\": \"x\"}"); }, 24, true, false},
        {"within the gap", [] { return "{\"notifyHour\": " + std::to_string(START - 3600) + "}"; }, 24, false, false},
        {"gap passed", [] { return "{\"notifyHour\": " + std::to_string(START - 25 * 3600) + "}"; }, 24, true, false},
        {"clock set back", [] { return "{\"notifyHour\": " + std::to_string(START + 86400) + "}"; }, 24, true, false},
        {"no gap, same second", [] { return "{\"notifyHour\": " + std::to_string(START + 60) + "}"; }, 0, false, false},
        {"no gap, a second before", [] { return "{\"notifyHour\": " + std::to_string(START + 59) + "}"; }, 0, true, false},
    };
    // With a 24 h gap, a missing, unparsable or non-object file logs a load failure and notifies,
    // and a non-numeric time notifies without that log. A saved time in the future does not block.
    // With a gap of 0, a saved time equal to the period's end, START + 60, still blocks, while
    // START + 59 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        removeBoardPath("/var/config/tocsind");
        if (c.stateFile) writeBoardFile(MonitorEthernetFailure::STATE_FILE, c.stateFile());
        config().ethernetFailure.minWaitTimeAfterAlarm = c.gapHours;
        ethernet("down");
        // Each case gets a fresh server at START; the fixture's server is not used here.
        MonitorTestServer fresh(START);
        LogCapture log;
        MonitorEthernetFailure monitor(fresh);
        ASSERT_TRUE(monitor.init());
        fresh.runForSeconds(60);
        EXPECT_EQ(c.notified ? 1u : 0u, fresh.types.size());
        EXPECT_EQ(c.loadFails, log.contains("load ethernet failure state failed"));
        if (c.notified) {
            // Each notification saves its own time, replacing whatever file was loaded.
            EXPECT_EQ(START + 60, savedTime());
        }
    }
}

TEST_F(LinkMonitorTest, RefusedNotificationIsTriedAgainNextPeriod) {
    ethernet("down");
    // A refused notification is still recorded by the server but is neither remembered nor saved,
    // so the next failure period, ending at 120 s, sends again.
    server.accept = false;
    MonitorEthernetFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    server.runForSeconds(60);
    server.runForSeconds(65);
    EXPECT_EQ(2u, server.types.size());
    EXPECT_EQ(0, monitor.lastNotification());
    EXPECT_EQ("", readBoardFile(MonitorEthernetFailure::STATE_FILE));
}

TEST_F(LinkMonitorTest, UnwritableStateFileKeepsTheTimeInMemory) {
    // A folder where the state file should be: the save fails.
    writeBoardFile(std::string(MonitorEthernetFailure::STATE_FILE) + "/blocker", "");
    ethernet("down");
    LogCapture log;
    MonitorEthernetFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    server.runForSeconds(60);
    EXPECT_EQ(START + 60, monitor.lastNotification());
    EXPECT_TRUE(log.contains("save ethernet failure state failed"));
    // The failed save still keeps the time in memory, so the one-hour gap blocks repeats over the
    // next two periods.
    server.runForSeconds(120);
    EXPECT_EQ(1u, server.types.size());
}

TEST_F(LinkMonitorTest, StatusFilesReadDownUnlessTheyStartWithTheUpText) {
    struct Case {
        const char* monitor;
        const char* file;
        const char* content;  // nullptr: missing
        bool down;
        const char* errorLine;  // nullptr: none
    } cases[] = {
        {"cellular", "/var/run/pppstatus.pid", "PPP Link is up\n", false, nullptr},
        {"cellular", "/var/run/pppstatus.pid", "PPP Link is up since 10:00\n", false, nullptr},
        {"cellular", "/var/run/pppstatus.pid", "PPP link is UP\n", true, nullptr},
        {"cellular", "/var/run/pppstatus.pid", "PPP Link is down\n", true, nullptr},
        {"cellular", "/var/run/pppstatus.pid", "", true, nullptr},
        {"cellular", "/var/run/pppstatus.pid", nullptr, true,
         "cellular failure. /var/run/pppstatus.pid opening failed"},
        {"ethernet", "/sys/class/net/eth0/operstate", "up\n", false, nullptr},
        {"ethernet", "/sys/class/net/eth0/operstate", "down\n", true, nullptr},
        {"ethernet", "/sys/class/net/eth0/operstate", "unknown\n", true, nullptr},
        {"ethernet", "/sys/class/net/eth0/operstate", nullptr, true,
         "ethernet failure. /sys/class/net/eth0/operstate opening failed"},
        {"wifi", "/sys/class/net/wlan0/operstate", "up\n", false, nullptr},
        {"wifi", "/sys/class/net/wlan0/operstate", "dormant\n", true, nullptr},
        {"wifi", "/sys/class/net/wlan0/operstate", nullptr, true, nullptr},
    };
    // Cellular reads up only when the file begins with PPP Link is up, exact case included;
    // Ethernet and Wi-Fi read up only when it begins with up. Empty, other or missing files read
    // down. A missing file logs an opening failure for cellular and Ethernet but not for Wi-Fi.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.monitor) + ": " + (c.content ? c.content : "missing"));
        // The file is removed first, so a missing-file case finds none.
        removeBoardPath(c.file);
        if (c.content) writeBoardFile(c.file, c.content);
        std::unique_ptr<MonitorStatusAlarm> monitor;
        if (std::string(c.monitor) == "cellular") monitor.reset(new MonitorCellularFailure(server));
        if (std::string(c.monitor) == "ethernet") monitor.reset(new MonitorEthernetFailure(server));
        if (std::string(c.monitor) == "wifi") monitor.reset(new MonitorWifiWanFailure(server));
        LogCapture log;
        // isDown is called without init.
        EXPECT_EQ(c.down, monitor->isDown());
        if (c.errorLine) {
            EXPECT_TRUE(log.contains(c.errorLine));
        } else {
            EXPECT_FALSE(log.contains("opening failed"));
        }
    }
}

TEST_F(LinkMonitorTest, EachMonitorRaisesItsOwnRecord) {
    MonitorCellularFailure cellular(server);
    MonitorEthernetFailure ethernetMonitor(server);
    MonitorWifiWanFailure wifi(server);
    MonitorSignalStrength signal(server);
    // sendNotify works without init, and the record types arrive in call order.
    EXPECT_TRUE(cellular.sendNotify());
    EXPECT_TRUE(ethernetMonitor.sendNotify());
    EXPECT_TRUE(wifi.sendNotify());
    EXPECT_TRUE(signal.sendNotify());
    EXPECT_EQ((std::vector<int32_t>{Notify::CELLULAR_FAILURE, Notify::ETHERNET_FAILURE, Notify::WIFI_WAN_FAILURE,
                                    Notify::SIGNAL_STRENGTH}),
              server.types);
}

TEST_F(LinkMonitorTest, PartnerEditionReportsEthernetFailureAsSystemEvent) {
    // On the partner platform an Ethernet failure goes out as a system event built as make(18,
    // 50), compared byte for byte.
    config().platform = AlertConfig::PARTNER_PLATFORM;
    MonitorEthernetFailure monitor(server);
    monitor.sendNotify();
    ASSERT_EQ(std::vector<int32_t>{Notify::SYSTEM_EVENT}, server.types);
    const NRV::SecurityEvent expected = NRV::SecurityEvent::make(18, 50);
    EXPECT_EQ(0, std::memcmp(&expected, &server.events.at(0), sizeof expected));
}

// Indications 0..31 map to -113 + 2 * n dBm, so 15 gives -83 and 31 gives -51. Values out of that
// range give -200, and so does anything other than an integer or a string of digits alone, such as
// a leading space, a fraction, null, a bool or an array.
TEST(SignalLevelTest, IndicationMapsToDbm) {
    struct Case {
        const char* rssi;  // JSON
        int32_t dbm;
    } cases[] = {
        {"0", -113},   {"15", -83},     {"31", -51},     {"32", -200},  {"99", -200},
        {"-1", -200},  {"\"15\"", -83}, {"\"99\"", -200}, {"\"Unknown\"", -200},
        {"\" 15\"", -200}, {"15.5", -200}, {"null", -200}, {"true", -200}, {"[15]", -200},
    };
    for (const Case& c : cases) {
        Json::Value rssi;
        ASSERT_TRUE(Json::Reader().parse(c.rssi, rssi)) << c.rssi;
        EXPECT_EQ(c.dbm, MonitorSignalStrength::levelDbm(rssi)) << c.rssi;
    }
}

TEST_F(LinkMonitorTest, SignalIsDownAtOrBelowTheThresholdAndWithoutAnAnswer) {
    // With a threshold of -83 dBm, a reading of 15 gives exactly -83 and counts as down, while 16
    // gives -81 and counts as up.
    config().signalStrength.signalStrength = -83;
    MonitorSignalStrength monitor(server);
    // No API: no reading, -200 dBm.
    EXPECT_TRUE(monitor.isDown());

    NRV::Testing::UnixSocketStandIn api(localApiSocket());
    ASSERT_TRUE(api.isListening());
    api.answer(200, R"({"code":200,"result":"15"})");
    EXPECT_TRUE(monitor.isDown());
    api.answer(200, R"({"code":200,"result":"16"})");
    EXPECT_FALSE(monitor.isDown());
    // A non-200 code inside the body counts as no reading, even though the HTTP status is 200.
    api.answer(200, R"({"code":500,"result":"16"})");
    EXPECT_TRUE(monitor.isDown());
    EXPECT_EQ("/api/stats/radio/rssi", api.targets().at(0));
}
