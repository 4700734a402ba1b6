// The ping-failure and WAN-failover monitors: the ping script's stand-in
// records its argument vector, the result file and the current-WAN file are
// laid in the root, and kind-8 and kind-9 records are handed to onMessage as
// the loop would.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "LogCapture.h"
#include "MonitorPingFailure.h"
#include "MonitorWanFailover.h"
#include "MonitorTestSupport.h"
#include "TestRoot.h"
#include "nrv/SecurityEvent.h"
#include "nrv/System.h"

using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

using Timers = std::vector<std::pair<int64_t, int32_t>>;

// Polls until `done` holds or five seconds have passed.
template <typename Condition>
bool waitFor(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The state letter of a process of ours ('Z' once it has ended and waits to
// be reaped); 0 when it is gone.
char processState(pid_t pid) {
    std::string stat;
    // /proc/<pid>/stat reads "pid (name) state …", and the name may hold spaces or parentheses, so
    // the state is looked for two characters after the last ')'. Example: "42 (a) b) Z 1" gives
    // 'Z'.
    if (!NRV::System::readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
    const std::size_t close = stat.rfind(')');
    // A missing ')' or a line ending just after it yields 0, the same as a missing file.
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A bare record of `kind`, made with 0 as make's second argument. The tests hand kind 8 to the
// ping monitor this way.
NRV::SecurityEvent record(int32_t kind) { return NRV::SecurityEvent::make(kind, 0); }

// A kind-9 record: the interface now in use and the direction.
NRV::SecurityEvent wanChange(const std::string& interface, const std::string& direction) {
    NRV::SecurityEvent event = NRV::SecurityEvent::make(9, 0);
    char* bytes = reinterpret_cast<char*>(&event);
    // The interface goes into the 32 bytes from offset 4 and is cut at 32, so a 40-character name
    // fills the field with no terminator. The direction is copied whole from offset 36, and bytes
    // not written stay as make left them.
    std::memcpy(bytes + 4, interface.data(), std::min<std::size_t>(interface.size(), 32));
    std::memcpy(bytes + 36, direction.data(), direction.size());
    return event;
}

class ReachabilityTest : public ::testing::Test {
protected:
    // AlertConfig is one shared instance, so it is reset on both sides of each test to keep one
    // test's settings from reaching the next.
    void SetUp() override { AlertConfig::resetForTest(); }
    void TearDown() override { AlertConfig::resetForTest(); }
    MonitorTestServer server;
};

// ---- ping failure ----

TEST_F(ReachabilityTest, PingResultNotifiesWhenTooFewPingsWereAnswered) {
    struct Case {
        int count;
        int failThreshold;
        int result;
        bool notifies;
    };
    // With threshold 3, only results 0, 1 and 2 notify. With threshold 0, every result from 0 to 5
    // notifies, even all five pings answered.
    const Case cases[] = {
        {5, 3, 0, true}, {5, 3, 1, true},  {5, 3, 2, true},  {5, 3, 3, false}, {5, 3, 4, false},
        {5, 3, 5, false}, {5, 0, 0, true}, {5, 0, 3, true}, {5, 0, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", threshold " + std::to_string(c.failThreshold) +
                     ", result " + std::to_string(c.result));
        AlertConfig::instance().pingFailure.count = c.count;
        AlertConfig::instance().pingFailure.failThreshold = c.failThreshold;
        // Each case gets its own server, so pingRecords holds only that case's notification.
        MonitorTestServer caseServer;
        MonitorPingFailure monitor(caseServer);
        ASSERT_TRUE(monitor.init());
        // The result is laid before the kind-8 record, in the order the script and the loop would
        // produce them.
        writeBoardFile(MonitorPingFailure::RESULT_FILE, std::to_string(c.result) + "\n");
        const NRV::SecurityEvent ready = record(8);
        monitor.onMessage(&ready);
        ASSERT_EQ(caseServer.pingRecords.size(), c.notifies ? 1u : 0u);
        if (c.notifies) {
            EXPECT_EQ(caseServer.pingRecords[0].pingResult, c.result);
        }
        // The result file is removed after reading whether or not a notification went out.
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(MonitorPingFailure::RESULT_FILE)));
    }
}

TEST_F(ReachabilityTest, AnUnreadableResultIsAnErrorAndTheFileStillGoes) {
    AlertConfig::instance().pingFailure.count = 5;
    AlertConfig::instance().pingFailure.failThreshold = 5;
    MonitorPingFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    const NRV::SecurityEvent ready = record(8);
    NRV::Testing::LogCapture log;

    // Nothing has been written yet, so this record finds no file to open.
    monitor.onMessage(&ready);
    EXPECT_TRUE(log.contains("MonitorPingFailure: Can't open result file: /var/run/tocsind/ping_res"));

    // Empty, blank, non-numeric and number-followed-by-text contents all count as unreadable. Each
    // one is still deleted and none notifies, although threshold 5 would notify for any parsed
    // result below 5, such as the 2 in "2 of 5".
    for (const char* content : {"", "\n", "two\n", "2 of 5\n"}) {
        SCOPED_TRACE(std::string("content '") + content + "'");
        writeBoardFile(MonitorPingFailure::RESULT_FILE, content);
        monitor.onMessage(&ready);
        EXPECT_TRUE(log.contains("MonitorPingFailure: Failed to read the result"));
        EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(MonitorPingFailure::RESULT_FILE)));
    }
    EXPECT_TRUE(server.pingRecords.empty());
}

TEST_F(ReachabilityTest, PingScriptGetsTheTargetAsOneArgumentAndNoShell) {
    installStandIn("alert-ping-failure");
    PingFailureAlert& settings = AlertConfig::instance().pingFailure;
    // The target carries a shell command after ';'. It must reach the script as one argument, and
    // no file "x" may appear anywhere, which shows no shell interpreted it.
    settings.ipAddress = "8.8.8.8;touch x";
    settings.count = 5;
    settings.pingInterval = 15;
    const std::string resultFile = NRV::Paths::map(MonitorPingFailure::RESULT_FILE);
    struct Case {
        const char* netIface;
        std::vector<std::string> arguments;
    };
    // "CELLURAL" gets ppp0, "WIFI" wlan0 and "ETHERNET" eth0, while "CELLULAR" and "ANY" pass no
    // interface at all.
    const Case cases[] = {
        {"CELLURAL", {resultFile, "8.8.8.8;touch x", "5", "ppp0"}},
        {"WIFI", {resultFile, "8.8.8.8;touch x", "5", "wlan0"}},
        {"ETHERNET", {resultFile, "8.8.8.8;touch x", "5", "eth0"}},
        // No interface: left out, not an empty argument.
        {"CELLULAR", {resultFile, "8.8.8.8;touch x", "5"}},
        {"ANY", {resultFile, "8.8.8.8;touch x", "5"}},
    };
    MonitorPingFailure monitor(server);
    ASSERT_TRUE(monitor.init());
    // After init there is one timer of 300000 ms with id 0 and a subscription to kind 8.
    EXPECT_EQ(server.timersOf(&monitor), (Timers{{300000, 0}}));
    EXPECT_TRUE(server.isSubscribed(&monitor, 8));

    std::size_t runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.netIface);
        settings.netIface = c.netIface;
        // The timer is taken off first, as the loop does before onAlarm, so the re-armed timer can
        // be checked on its own.
        server.removeTimer(&monitor, 0);
        monitor.onAlarm(0);
        ++runs;
        ASSERT_TRUE(waitFor([&] { return NRV::Testing::recordedArgv("alert-ping-failure").size() == runs; }));
        EXPECT_EQ(NRV::Testing::recordedArgv("alert-ping-failure").back(), c.arguments);
        // After a run the timer follows pingInterval in minutes: 15 gives 15 × 60000 = 900000 ms.
        EXPECT_EQ(server.timersOf(&monitor), (Timers{{15 * 60000, 0}}));
    }
    // "x" is looked for both relative to the working folder and in the board root.
    EXPECT_FALSE(NRV::System::fileExists("x"));
    const std::vector<std::string> rootEntries = NRV::Testing::boardFolderEntries("/");
    EXPECT_EQ(std::find(rootEntries.begin(), rootEntries.end(), "x"), rootEntries.end());

    // The script's result (all answered by default) arrives as a kind-8
    // record; the scripts that have ended by then are reaped.
    ASSERT_TRUE(waitFor([&] { return NRV::System::fileExists(resultFile); }));
    // At least one started script is still tracked. The wait below holds until every tracked pid
    // is a zombie, ended but not yet reaped.
    ASSERT_FALSE(monitor.running().empty());
    ASSERT_TRUE(waitFor([&] {
        for (pid_t pid : monitor.running())
            if (processState(pid) != 'Z') return false;
        return true;
    }));
    // Five of count 5 answered is below no threshold here, so no notification is expected.
    writeBoardFile(MonitorPingFailure::RESULT_FILE, "5\n");
    const NRV::SecurityEvent ready = record(8);
    monitor.onMessage(&ready);
    EXPECT_TRUE(server.pingRecords.empty());
    EXPECT_FALSE(NRV::System::fileExists(resultFile));
    // Handling the record reaps the ended scripts and empties running().
    EXPECT_TRUE(monitor.running().empty());
}

// A result that nobody else can have written: one left from before a run
// is not taken for its outcome, and a result folder that is a link or that
// other accounts may enter is neither handed to the script nor read.
TEST_F(ReachabilityTest, OnlyTheRunsOwnResultInTheDaemonsOwnFolderCounts) {
    AlertConfig::instance().pingFailure.count = 5;
    AlertConfig::instance().pingFailure.failThreshold = 3;
    const NRV::SecurityEvent ready = record(8);
    NRV::Testing::LogCapture log;
    {
        // No script to start: the stale "0" would report an outage.
        NRV::Testing::removeBoardPath("/usr/bin/alert-ping-failure");
        MonitorPingFailure monitor(server);
        ASSERT_TRUE(monitor.init());
        writeBoardFile(MonitorPingFailure::RESULT_FILE, "0\n");
        // The log shows the result file could not be opened after the failed start. The stale "0"
        // was therefore never read, and nothing notifies.
        monitor.onAlarm(0);
        monitor.onMessage(&ready);
        EXPECT_TRUE(log.contains("MonitorPingFailure: can't find alert-ping-failure"));
        EXPECT_TRUE(log.contains("MonitorPingFailure: Can't open result file: /var/run/tocsind/ping_res"));
        EXPECT_TRUE(server.pingRecords.empty());
    }

    installStandIn("alert-ping-failure");
    const std::string folder = NRV::Paths::map(MonitorPingFailure::RESULT_FOLDER);
    const std::string elsewhere = NRV::Paths::map("/home/intruder/results");
    // Two planted layouts, each holding a stale "0": the result folder as a symlink to a 0700
    // folder elsewhere, and a real result folder with mode 0777.
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to a folder elsewhere" : "a folder open to all");
        NRV::Testing::removeBoardPath(MonitorPingFailure::RESULT_FOLDER);
        NRV::Testing::removeBoardPath("/home/intruder/results");
        const std::string planted = link ? elsewhere : folder;
        ASSERT_TRUE(NRV::Paths::makeDirectories(planted));
        ASSERT_EQ(0, ::chmod(planted.c_str(), link ? 0700 : 0777));
        if (link) {
            // The link's parent folder has to exist before symlink can create the link in it.
            ASSERT_TRUE(NRV::Paths::makeDirectories(NRV::Paths::map("/var/run")));
            ASSERT_EQ(0, ::symlink(elsewhere.c_str(), folder.c_str()));
        }
        ASSERT_TRUE(NRV::System::writeFileAtomic(planted + "/ping_res", "0\n"));

        MonitorTestServer caseServer;
        MonitorPingFailure monitor(caseServer);
        ASSERT_TRUE(monitor.init());
        // The monitor must refuse both layouts. No script starts and nothing notifies, and the
        // planted file stays unchanged and alone in its folder.
        monitor.onAlarm(0);
        monitor.onMessage(&ready);
        EXPECT_TRUE(monitor.running().empty());
        EXPECT_TRUE(NRV::Testing::recordedArgv("alert-ping-failure").empty());
        EXPECT_TRUE(caseServer.pingRecords.empty());
        EXPECT_TRUE(log.contains("MonitorPingFailure: /var/run/tocsind is no folder of this daemon's own; no ping runs"));
        std::string left;
        EXPECT_TRUE(NRV::System::readFile(planted + "/ping_res", left));
        EXPECT_EQ("0\n", left);
        EXPECT_EQ(std::vector<std::string>{"ping_res"}, NRV::Testing::folderEntries(planted));
    }
    // Both planted trees are removed so later tests start without them.
    NRV::Testing::removeBoardPath(MonitorPingFailure::RESULT_FOLDER);
    NRV::Testing::removeBoardPath("/home/intruder");
}

// ---- WAN failover ----

TEST_F(ReachabilityTest, StartDelayOutsideOneMinuteToOneHourDisablesTheMonitor) {
    // Delays are in seconds. Only 60 through 3600 arm a start timer, given in milliseconds (60
    // gives 60000), and no case subscribes during init.
    const std::pair<int, Timers> cases[] = {
        {59, {}}, {60, {{60000, 0}}}, {3600, {{3600000, 0}}}, {3601, {}}, {0, {}}, {-5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        AlertConfig::instance().wanFailover.minWaitTimeAfterStart = c.first;
        MonitorTestServer caseServer;
        MonitorWanFailover monitor(caseServer);
        // init reports success even when the delay leaves the monitor disabled.
        EXPECT_TRUE(monitor.init());
        EXPECT_EQ(caseServer.timersOf(&monitor), c.second);
        EXPECT_TRUE(caseServer.subscriptions().empty());
    }
}

TEST_F(ReachabilityTest, StartTimerLearnsTheCurrentInterface) {
    struct Case {
        const char* platform;
        bool fileExists;
        const char* content;
        const char* current;
        std::size_t notifications;
    };
    // Only the first line of the current-WAN file is taken. On GWX an empty first line notifies
    // once, while TVK or a missing file stays silent and leaves the interface empty.
    const Case cases[] = {
        {"GWX", true, "ppp0\nstale\n", "ppp0", 0},
        {"GWX", true, "", "", 1},  // no WAN: told once, with both interfaces empty
        {"GWX", true, "\n", "", 1},
        {"TVK", true, "", "", 0},
        {"GWX", false, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " '" + c.content + "'");
        AlertConfig::instance().platform = c.platform;
        NRV::Testing::removeBoardPath(MonitorWanFailover::CURRENT_WAN_FILE);
        if (c.fileExists) writeBoardFile(MonitorWanFailover::CURRENT_WAN_FILE, c.content);
        MonitorTestServer caseServer;
        MonitorWanFailover monitor(caseServer);
        // The start timer is fired directly without init. It learns the interface and subscribes
        // to kind 9, and the check below shows it does not re-arm.
        monitor.onAlarm(0);
        EXPECT_EQ(monitor.currentInterface(), c.current);
        ASSERT_EQ(caseServer.wanRecords.size(), c.notifications);
        if (c.notifications) {
            EXPECT_EQ(caseServer.wanRecords[0].previousInterface, "");
            EXPECT_EQ(caseServer.wanRecords[0].currentInterface, "");
        }
        EXPECT_TRUE(caseServer.isSubscribed(&monitor, 9));
        EXPECT_TRUE(caseServer.timers().empty()) << "the start timer fires once";
    }
}

TEST_F(ReachabilityTest, ChangesAreFilteredByDirectionAndTrackedAlways) {
    struct Step {
        const char* interface;
        const char* direction;
        // The notification expected, "" when none: previous > current.
        const char* notified;
    };
    struct Case {
        int filter;
        std::vector<Step> steps;
    };
    // WENT_DOWN passes only "down", CAME_UP only exactly "up" ("upper" does not count), and
    // ANY_CHANGE any non-empty direction. A filtered record still moves the current interface, so
    // in the first case ppp0, set by a silent step, is the previous of the next notification.
    const Case cases[] = {
        {WanFailoverAlert::WENT_DOWN, {{"ppp0", "up", ""}, {"eth0", "down", "ppp0>eth0"}}},
        {WanFailoverAlert::CAME_UP, {{"ppp0", "down", ""}, {"eth0", "up", "ppp0>eth0"}, {"wlan0", "upper", ""}}},
        {WanFailoverAlert::ANY_CHANGE, {{"ppp0", "up", "start>ppp0"}, {"eth0", "sideways", "ppp0>eth0"}}},
        // Without a direction the record is dropped and the interface kept.
        {WanFailoverAlert::ANY_CHANGE, {{"ppp0", "", ""}, {"eth0", "down", "start>eth0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("filter " + std::to_string(c.filter));
        AlertConfig::instance().wanFailover.failoverEvent = c.filter;
        // Each case starts with "start" as the current interface, which the start timer reads from
        // this file.
        writeBoardFile(MonitorWanFailover::CURRENT_WAN_FILE, "start\n");
        MonitorTestServer caseServer;
        MonitorWanFailover monitor(caseServer);
        monitor.onAlarm(0);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(step.interface) + " " + step.direction);
            // Cleared per step so each expectation counts only the record of that step.
            caseServer.wanRecords.clear();
            const NRV::SecurityEvent change = wanChange(step.interface, step.direction);
            monitor.onMessage(&change);
            if (*step.notified == '\0') {
                EXPECT_TRUE(caseServer.wanRecords.empty());
                continue;
            }
            ASSERT_EQ(caseServer.wanRecords.size(), 1u);
            EXPECT_EQ(caseServer.wanRecords[0].previousInterface + ">" + caseServer.wanRecords[0].currentInterface,
                      step.notified);
        }
    }
}

TEST_F(ReachabilityTest, PartnerEditionReportsAChangeAsSystemEvent) {
    // On TVK a change yields no WAN record but one SYSTEM_EVENT. That event carries a record made
    // with 18 and 49, compared byte for byte.
    AlertConfig::instance().platform = "TVK";
    MonitorWanFailover monitor(server);
    const NRV::SecurityEvent change = wanChange("eth0", "down");
    monitor.onMessage(&change);
    EXPECT_TRUE(server.wanRecords.empty());
    EXPECT_EQ(server.types, std::vector<int32_t>{Notify::SYSTEM_EVENT});
    ASSERT_EQ(server.events.size(), 1u);
    const NRV::SecurityEvent expected = NRV::SecurityEvent::make(18, 49);
    EXPECT_EQ(std::memcmp(&server.events[0], &expected, sizeof expected), 0);
}

TEST_F(ReachabilityTest, AnInterfaceNameFillingItsFieldIsCutAtThirtyTwo) {
    MonitorWanFailover monitor(server);
    // wanChange leaves the 32-byte field full of 'w' with no terminator. The expected value shows
    // the monitor reads exactly that field and nothing past it.
    const std::string longName(40, 'w');
    const NRV::SecurityEvent change = wanChange(longName, "up");
    monitor.onMessage(&change);
    EXPECT_EQ(monitor.currentInterface(), std::string(32, 'w'));
}

}  // namespace
