// The memory and CPU overuse monitors, driven tick by tick with the wall time
// the test sets: the CPU monitor reads the top stand-in's fixture listing, the
// memory monitor a control-group tree laid in the root, whose eventfd the
// test signals itself.
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include "LogCapture.h"
#include "MemoryMonitorResources.h"
#include "MonitorCPUResources.h"
#include "MonitorTestSupport.h"
#include "TestRoot.h"
#include "nrv/System.h"

using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

struct Row {
    int pid;
    const char* name;
    double cpu;
};

// The eight process lines of a batch listing, busiest first; idle processes
// fill up to eight as on a running board.
std::string processLines(std::vector<Row> rows) {
    for (int filler = 900; rows.size() < 8; ++filler) rows.push_back({filler, "sleeper", 0.0});
    std::string text;
    char line[200];
    for (const Row& row : rows) {
        std::snprintf(line, sizeof line, "%5d root      20   0   12345   4567   1234 R %5.1f   0.9   1:02.03 %s\n",
                      row.pid, row.cpu, row.name);
        text += line;
    }
    return text;
}

// The whole listing as top prints it: seven lines of summary and heading
// before the processes.
std::string topOutput(const std::vector<Row>& rows) {
    return "top - 12:00:00 up 1 day,  2:03,  0 users,  load average: 0.50, 0.40, 0.30\n"
           "Tasks:  80 total,   1 running,  79 sleeping,   0 stopped,   0 zombie\n"
           "%Cpu(s): 30.0 us,  1.0 sy,  0.0 ni, 69.0 id,  0.0 wa,  0.0 hi,  0.0 si,  0.0 st\n"
           "MiB Mem :    492.0 total,    100.0 free,    200.0 used,    192.0 buff/cache\n"
           "MiB Swap:      0.0 total,      0.0 free,      0.0 used.    250.0 avail Mem\n"
           "\n"
           "  PID USER      PR  NI    VIRT    RES    SHR S  %CPU  %MEM     TIME+ COMMAND\n" +
           processLines(rows) + "  999 root      20   0    1000    100    100 S   0.0   0.0   0:00.00 ninth\n";
}

// The CPU monitor with the listing handed in, so that a minute of ticks
// runs without a process per tick.
class ListedCpuMonitor : public MonitorCPUResources {
public:
    using MonitorCPUResources::MonitorCPUResources;
    std::string listing;

protected:
    int runListing(std::string& output) override {
        output = listing;
        return 0;
    }
};

class CpuMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertConfig::resetForTest();
        server.setWallTimeForTest(1000000);
    }
    void TearDown() override { AlertConfig::resetForTest(); }

    void show(const std::vector<Row>& rows) { monitor.listing = processLines(rows); }
    // One tick one second after the last; the loop takes the timer off
    // before it calls the monitor.
    void tick() {
        server.setWallTimeForTest(server.wallTime() + 1);
        server.removeTimer(&monitor, 0);
        monitor.onAlarm(0);
    }
    // Ticks until the first notification; its tick number, or 0 when none
    // came within `ticks`.
    int ticksToNotify(int ticks) {
        for (int i = 1; i <= ticks; ++i) {
            tick();
            if (!server.cpuRecords.empty()) return i;
        }
        return 0;
    }

    MonitorTestServer server;
    ListedCpuMonitor monitor{server};
};

TEST_F(CpuMonitorTest, NotifiesWhenTheOneMinuteAverageExceedsTwentyPercent) {
    AlertConfig::instance().resourcesOveruse.enabled = true;
    struct Case {
        const char* name;
        double cpu;
        int notifiedAtTick;  // 0: never within 120 ticks
    };
    const Case cases[] = {
        {"busyapp", 30.0, 42},   // the sum first reaches 1260 at 42 samples
        {"busyapp", 100.0, 13},  // 1300 at 13; 1200 at 12 is not above 20
        {"busyapp", 21.9, 60},   // 21 per sample: above 20 only with a full minute
        {"busyapp", 20.9, 0},    // truncated to 20: never above
        {"stress", 300.0, 5},    // several cores count as 255, not wrapped round
        {"sshd", 90.0, 0},       // exempt
        {"vantrod", 100.0, 0},   // exempt
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.cpu));
        MonitorTestServer caseServer;
        ListedCpuMonitor caseMonitor(caseServer);
        caseMonitor.listing = processLines({{301, c.name, c.cpu}});
        int notifiedAt = 0;
        for (int i = 1; i <= 120 && notifiedAt == 0; ++i) {
            caseServer.setWallTimeForTest(caseServer.wallTime() + 1);
            caseMonitor.onAlarm(0);
            if (!caseServer.cpuRecords.empty()) notifiedAt = i;
        }
        EXPECT_EQ(notifiedAt, c.notifiedAtTick);
    }
}

TEST_F(CpuMonitorTest, ReadsTheEightBusiestFromTopAndSendsThatListing) {
    AlertConfig::instance().resourcesOveruse.enabled = true;
    installStandIn("top");
    const std::vector<Row> rows = {{77, "runaway", 300.0}, {1, "init", 0.5}};
    writeBoardFile("/fixtures/top/listing", topOutput(rows));
    MonitorTestServer topServer;
    MonitorCPUResources topMonitor(topServer);
    for (int i = 1; i <= 5; ++i) {
        topServer.setWallTimeForTest(topServer.wallTime() + 1);
        topMonitor.onAlarm(0);
    }
    ASSERT_EQ(topServer.cpuRecords.size(), 1u);
    EXPECT_EQ(topServer.cpuRecords[0].type, 15);
    EXPECT_EQ(topServer.cpuRecords[0].message, "App: runaway\n");
    // The eight lines after the heading, as top printed them; the ninth
    // process is cut off.
    EXPECT_EQ(topServer.cpuRecords[0].processList, processLines(rows));
    EXPECT_EQ(topMonitor.processes().size(), 8u);
    EXPECT_EQ(NRV::Testing::countLines(NRV::Testing::recordedCalls("top"), "-b -o +%CPU -n 1"), 5u);
}

TEST_F(CpuMonitorTest, NotifiesOncePerProgram) {
    AlertConfig::instance().resourcesOveruse.enabled = true;
    show({{77, "runaway", 90.0}});
    ASSERT_EQ(ticksToNotify(80), 14);
    // Another process of the same program later on: not again.
    show({{78, "runaway", 90.0}});
    for (int i = 0; i < 80; ++i) tick();
    EXPECT_EQ(server.cpuRecords.size(), 1u);
    // A heartbeat every second after the first tick.
    EXPECT_EQ(server.timersOf(&monitor), (std::vector<std::pair<int64_t, int32_t>>{{1000, 0}}));
}

TEST_F(CpuMonitorTest, EqualLoadsChooseTheHigherProcessId) {
    AlertConfig::instance().resourcesOveruse.enabled = true;
    show({{40, "first", 50.0}, {41, "second", 50.0}});
    ASSERT_EQ(ticksToNotify(80), 26);
    EXPECT_EQ(server.cpuRecords[0].message, "App: second\n");
}

TEST_F(CpuMonitorTest, RebootFollowsTheSettingWhetherOrNotTheAlertIsEnabled) {
    ApiStandIn api;
    struct Case {
        bool alertEnabled;
        std::size_t notifications;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.alertEnabled ? "alert enabled" : "alert disabled");
        AlertConfig::instance().resourcesOveruse.enabled = c.alertEnabled;
        AlertConfig::instance().resourcesOveruse.rebootDevice = true;
        MonitorTestServer caseServer;
        ListedCpuMonitor caseMonitor(caseServer);
        caseMonitor.listing = processLines({{9, "hog", 100.0}});
        const std::size_t restartsBefore = api.count("/api/command/restart");
        for (int i = 1; i <= 40; ++i) {
            caseServer.setWallTimeForTest(caseServer.wallTime() + 1);
            caseMonitor.onAlarm(0);
        }
        ASSERT_EQ(caseServer.cpuRecords.size(), c.notifications);
        if (c.notifications) {
            EXPECT_EQ(caseServer.cpuRecords[0].message, "App: hog\n Device will be rebooted.");
        }
        // Once per program name, however long it stays busy.
        EXPECT_EQ(api.count("/api/command/restart") - restartsBefore, 1u);
    }
}

TEST_F(CpuMonitorTest, AProcessOutOfTheListingForMoreThanFiveSecondsLosesItsHistory) {
    show({{12, "app", 30.0}});
    for (int i = 0; i < 3; ++i) tick();
    show({});
    for (int i = 0; i < 5; ++i) tick();
    ASSERT_EQ(monitor.processes().count(12), 1u) << "5 s unseen is kept";
    EXPECT_EQ(monitor.processes().at(12).samples.size(), 3u);
    tick();
    EXPECT_EQ(monitor.processes().count(12), 0u);

    show({{12, "app", 30.0}});
    tick();
    EXPECT_EQ(monitor.processes().at(12).samples.size(), 1u);
}

TEST_F(CpuMonitorTest, StartsAfterFiveSecondsAndOnlyLogsRecords) {
    NRV::Testing::LogCapture log;
    EXPECT_TRUE(monitor.init());
    EXPECT_EQ(server.timersOf(&monitor), (std::vector<std::pair<int64_t, int32_t>>{{5000, 0}}));
    monitor.onMessage(nullptr);
    EXPECT_TRUE(log.contains("CPU Monitor Resources onMessage"));
    EXPECT_TRUE(server.subscriptions().empty());
}

// ---- memory ----

const char* const UNLIMITED_64 = "9223372036854771712";

// One memory group of the fixture tree: its limit and maximum usage files,
// an empty event control file and a usage file.
void layGroup(const std::string& name, const std::string& limit, const std::string& maxUsage = "1000") {
    const std::string folder = "/sys/fs/cgroup/" + name + "/";
    if (!limit.empty()) writeBoardFile(folder + "memory.limit_in_bytes", limit + "\n");
    writeBoardFile(folder + "memory.max_usage_in_bytes", maxUsage + "\n");
    writeBoardFile(folder + "memory.usage_in_bytes", "900\n");
    writeBoardFile(folder + "cgroup.event_control", "");
}

// The control line the monitor wrote for a group: eventfd, usage descriptor,
// threshold.
struct ControlLine {
    int eventFd = -1;
    int usageFd = -1;
    std::string threshold;
};
ControlLine controlLine(const std::string& name) {
    ControlLine line;
    std::istringstream(readBoardFile("/sys/fs/cgroup/" + name + "//cgroup.event_control")) >>
        line.eventFd >> line.usageFd >> line.threshold;
    return line;
}

class MemoryMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertConfig::resetForTest();
        NRV::Testing::removeBoardPath("/sys/fs/cgroup");
    }
    void TearDown() override { AlertConfig::resetForTest(); }

    // What the kernel does when a group crosses its threshold.
    static void signalCrossing(const std::string& name) {
        ASSERT_EQ(eventfd_write(controlLine(name).eventFd, 1), 0);
    }

    MonitorTestServer server;
};

TEST_F(MemoryMonitorTest, ArmsNinetyFivePercentOfEachLimitedGroup) {
    layGroup("a", "2000");
    layGroup("b", "1999");
    layGroup("c", UNLIMITED_64);
    layGroup("d", "6000000000");  // beyond 32 bits
    MemoryMonitorResources monitor(server);
    ASSERT_TRUE(monitor.init());

    ASSERT_EQ(monitor.groups().size(), 3u);
    const char* const expected[][2] = {{"a", "1900"}, {"b", "1899"}, {"d", "5700000000"}};
    for (std::size_t i = 0; i < 3; ++i) {
        const MemoryMonitorResources::Group& group = monitor.groups()[i];
        EXPECT_EQ(group.group, std::string("/sys/fs/cgroup/") + expected[i][0] + "/");
        const ControlLine line = controlLine(expected[i][0]);
        EXPECT_EQ(line.eventFd, group.eventFd);
        EXPECT_EQ(line.usageFd, group.usageFd);
        EXPECT_EQ(line.threshold, expected[i][1]);
    }
    EXPECT_EQ(readBoardFile("/sys/fs/cgroup/c/cgroup.event_control"), "");
    EXPECT_EQ(server.timersOf(&monitor), (std::vector<std::pair<int64_t, int32_t>>{{5000, 0}}));
}

TEST_F(MemoryMonitorTest, AGroupWithoutALimitEndsTheDiscovery) {
    layGroup("a", "2000");
    layGroup("b", "");
    layGroup("c", "4000");
    NRV::Testing::LogCapture log;
    MemoryMonitorResources monitor(server);
    ASSERT_TRUE(monitor.init());
    ASSERT_EQ(monitor.groups().size(), 1u);
    EXPECT_EQ(monitor.groups()[0].group, "/sys/fs/cgroup/a/");
    EXPECT_TRUE(log.contains("Can't read memory limit for /sys/fs/cgroup/b/"));
}

TEST_F(MemoryMonitorTest, AFailedRegistrationLeavesTheMonitorIdle) {
    layGroup("a", "2000");
    NRV::Testing::removeBoardPath("/sys/fs/cgroup/a/cgroup.event_control");
    NRV::Testing::LogCapture log;
    MemoryMonitorResources monitor(server);
    EXPECT_TRUE(monitor.init());
    EXPECT_TRUE(log.contains("Memory Monitor Resource can't open cgroup.event_control"));
    EXPECT_TRUE(server.timers().empty());
}

TEST_F(MemoryMonitorTest, ACrossingNotifiesOncePerGroup) {
    AlertConfig::instance().resourcesOveruse.enabled = true;
    layGroup("a", "2000", "1950");
    layGroup("b", "4000");
    MemoryMonitorResources monitor(server);
    ASSERT_TRUE(monitor.init());
    NRV::Testing::LogCapture log;

    monitor.onAlarm(0);
    EXPECT_TRUE(server.memoryRecords.empty()) << "nothing signalled";
    EXPECT_TRUE(log.contains("[MEMRSRC] /sys/fs/cgroup/a/:1950 bytes, 102%"));

    signalCrossing("a");
    monitor.onAlarm(0);
    ASSERT_EQ(server.memoryRecords.size(), 1u);
    EXPECT_EQ(server.memoryRecords[0].type, 14);
    EXPECT_EQ(server.memoryRecords[0].message, "Memory. Group: /sys/fs/cgroup/a/");
    EXPECT_EQ(server.memoryRecords[0].memoryGroup, "/sys/fs/cgroup/a/");
    EXPECT_EQ(server.memoryRecords[0].maxUsageBytes, 1950u);

    // Crossing again: logged again, not sent again.
    signalCrossing("a");
    server.removeTimer(&monitor, 0);
    monitor.onAlarm(0);
    EXPECT_EQ(server.memoryRecords.size(), 1u);
    std::size_t overuseLines = 0;
    for (std::size_t at = 0; (at = log.text().find("Resource Overuse: Memory. Group: /sys/fs/cgroup/a/", at)) !=
                             std::string::npos;
         ++at)
        ++overuseLines;
    EXPECT_EQ(overuseLines, 2u);
    EXPECT_EQ(server.timersOf(&monitor), (std::vector<std::pair<int64_t, int32_t>>{{5000, 0}}));
}

TEST_F(MemoryMonitorTest, RebootIsRequestedAtEveryCrossingEvenWithTheAlertDisabled) {
    ApiStandIn api;
    AlertConfig::instance().resourcesOveruse.rebootDevice = true;
    layGroup("a", "2000");
    MemoryMonitorResources monitor(server);
    ASSERT_TRUE(monitor.init());
    for (int crossing = 0; crossing < 2; ++crossing) {
        signalCrossing("a");
        monitor.onAlarm(0);
    }
    EXPECT_TRUE(server.memoryRecords.empty());
    EXPECT_EQ(api.count("/api/command/restart"), 2u);
}

}  // namespace
