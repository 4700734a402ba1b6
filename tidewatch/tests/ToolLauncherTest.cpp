// Starting, cancelling and collecting the tools with recording stand-ins in
// the root's /usr/bin, and the clean-up of left-over multicast sessions
// against a scripted radioctl.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PendingSchedules.h"
#include "RadioctlStandIn.h"
#include "TestRoot.h"
#include "ToolLauncher.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;
using Tidewatch::ToolLauncher;

// Board path of the schedule directory, mapped into the test root like every path here.
const char* const SCHEDULES = "/var/run/.fota";
// The smallest settings the launcher accepts in these tests: valid JSON naming a message
// transmission.
const char* const SETTINGS = R"({"transmission_type":"Message","multicastMessage":{"messagePayload":"01"}})";

bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

// Polls until the condition holds; false after 30 s.
template <typename Condition>
bool waitUntil(Condition condition) {
    // 1500 polls 20 ms apart make the 30 s; the condition is tried once more after the last sleep.
    for (int i = 0; i < 1500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

bool started(const std::string& tool, const std::string& run) {
    // The run name is matched with a space on each side, so a name that is only part of another
    // does not count.
    return readBoardFile("/calls/" + tool + ".started").find(" " + run + " ") != std::string::npos;
}

class ToolLauncherTest : public ::testing::Test {
protected:
    // One stub program, made executable, stands in for both tools and records its calls under
    // /calls; /calls is emptied first, along with the schedule directory.
    void SetUp() override {
        NRV::Testing::removeBoardPath("/calls");
        NRV::Testing::removeBoardPath(SCHEDULES);
        std::string stub;
        ASSERT_TRUE(NRV::System::readFile(TIDEWATCH_STUB_TOOL, stub));
        writeBoardFile("/usr/bin/skyfling", stub, 0755);
        writeBoardFile("/usr/bin/flockcast", stub, 0755);
        NRV::Paths::makeDirectories(NRV::Paths::map("/calls"));
    }

    // A schedule file whose tool runs until it is let go.
    void schedule(const std::string& name, bool hold) {
        // The hold file exists before the tool can start, so the stub cannot end before the test
        // lets it go.
        if (hold) writeBoardFile("/calls/hold-" + name, "");
        writeBoardFile(std::string(SCHEDULES) + "/" + name, SETTINGS);
    }
    void letGo(const std::string& name) { NRV::Testing::removeBoardPath("/calls/hold-" + name); }

    // Collects until `count` tools run; false when that does not happen.
    bool waitForRunning(std::size_t count) {
        return waitUntil([this, count] {
            // Exited tools are collected on every poll; otherwise runningCount would keep counting
            // them.
            launcher.collectExited();
            return launcher.runningCount() == count;
        });
    }

    // The arguments are firmware tool, multicast tool, program directory, schedule directory and
    // log directory; launchFirmwareUpdate runs skyfling and launchMulticastMessage runs flockcast.
    ToolLauncher launcher{"skyfling", "flockcast", "/usr/bin", SCHEDULES, "/var/log"};
};

TEST_F(ToolLauncherTest, RunPathsFollowTheScheduleFileName) {
    // The base name drops the extension; results and settings go in the schedule directory, the
    // log and progress files in the log directory, and the program is the tool name under
    // /usr/bin.
    const Tidewatch::RunPaths paths = launcher.buildRunPaths("fota_1_2_3.json", "skyfling");
    EXPECT_EQ("/var/run/.fota", paths.workingDirectory);
    EXPECT_EQ("/var/log/log_fota_1_2_3.log", paths.logFile);
    EXPECT_EQ("/var/run/.fota/results_fota_1_2_3.json", paths.resultFile);
    EXPECT_EQ("/var/log/progress_fota_1_2_3.json", paths.progressFile);
    EXPECT_EQ("/var/run/.fota/fota_1_2_3.json", paths.settingsFile);
    EXPECT_EQ("/usr/bin/skyfling", paths.program);
    // Without an extension the whole name is the base.
    EXPECT_EQ("/var/log/log_mcm_1_2_3.log", launcher.buildRunPaths("mcm_1_2_3", "flockcast").logFile);
}

TEST_F(ToolLauncherTest, StartsTheToolWithItsArgumentsAndCleansUpAfterIt) {
    schedule("mcm_7_1000_0", true);
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchMulticastMessage(7, "mcm_7_1000_0"));
    // Launching a multicast sets only the multicast marker.
    EXPECT_TRUE(exists("/var/run/.fota/.mcm_in_progress"));
    EXPECT_FALSE(exists("/var/run/.fota/.fota_in_progress"));
    // The stub runs as its own process, so its argument record is read only once it has appeared.
    ASSERT_TRUE(waitUntil([] { return started("flockcast", "mcm_7_1000_0"); }));
    const std::vector<std::vector<std::string>> calls = NRV::Testing::recordedArgv("flockcast");
    ASSERT_EQ(1u, calls.size());
    const std::vector<std::string> expected{"-d",
                                            "/var/run/.fota",
                                            "-log",
                                            "/var/log/log_mcm_7_1000_0.log",
                                            "-resultfile",
                                            "/var/run/.fota/results_mcm_7_1000_0.json",
                                            "-progfile",
                                            "/var/log/progress_mcm_7_1000_0.json",
                                            "-vv",
                                            "-rminput",
                                            "-j",
                                            "/var/run/.fota/mcm_7_1000_0"};
    EXPECT_EQ(expected, calls[0]);
    EXPECT_EQ(1u, launcher.runningCount());

    letGo("mcm_7_1000_0");
    // Collecting the ended tool removes its schedule file and, since it was the last multicast
    // run, its marker.
    ASSERT_TRUE(waitForRunning(0));
    EXPECT_FALSE(exists("/var/run/.fota/mcm_7_1000_0"));
    EXPECT_FALSE(exists("/var/run/.fota/.mcm_in_progress"));
}

TEST_F(ToolLauncherTest, TheMarkerStaysUntilTheLastToolOfItsKindEnds) {
    schedule("fota_1_0_0", true);
    schedule("fota_2_0_0", true);
    schedule("mcm_3_0_0", true);
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchFirmwareUpdate(1, "fota_1_0_0"));
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchFirmwareUpdate(2, "fota_2_0_0"));
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchMulticastMessage(3, "mcm_3_0_0"));
    letGo("fota_1_0_0");
    ASSERT_TRUE(waitForRunning(2));
    // One firmware run still holds the marker, even though the first run's schedule file is
    // already gone.
    EXPECT_TRUE(exists("/var/run/.fota/.fota_in_progress"));
    EXPECT_FALSE(exists("/var/run/.fota/fota_1_0_0"));
    EXPECT_TRUE(exists("/var/run/.fota/fota_2_0_0"));
    letGo("fota_2_0_0");
    ASSERT_TRUE(waitForRunning(1));
    // The firmware marker goes with the last firmware run, while the multicast marker stays.
    EXPECT_FALSE(exists("/var/run/.fota/.fota_in_progress"));
    EXPECT_TRUE(exists("/var/run/.fota/.mcm_in_progress"));
    letGo("mcm_3_0_0");
    ASSERT_TRUE(waitForRunning(0));
}

TEST_F(ToolLauncherTest, CancelInterruptsOnlyTheRunWithTheToken) {
    schedule("fota_8_0_0", true);
    schedule("fota_9_0_0", true);
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchFirmwareUpdate(8, "fota_8_0_0"));
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchFirmwareUpdate(9, "fota_9_0_0"));
    // Signalled before its trap is set, the shell would just end.
    ASSERT_TRUE(waitUntil([] { return started("skyfling", "fota_8_0_0") && started("skyfling", "fota_9_0_0"); }));
    // Token 5 matches no run.
    EXPECT_EQ(Tidewatch::NOTHING_TO_CANCEL, launcher.cancelOperation(5));
    EXPECT_EQ(Tidewatch::CANCELLED, launcher.cancelOperation(8));
    ASSERT_TRUE(waitForRunning(1));
    // Only run 8 reports the interruption.
    EXPECT_EQ("fota_8_0_0\n", readBoardFile("/calls/skyfling.interrupted"));
    letGo("fota_9_0_0");
    ASSERT_TRUE(waitForRunning(0));
}

TEST_F(ToolLauncherTest, RefusesInvalidSettingsAndMissingTools) {
    writeBoardFile("/var/run/.fota/mcm_1_0_0", "{not json");
    // Settings that are not JSON are refused; a schedule file that does not exist is refused the
    // same way.
    EXPECT_EQ(Tidewatch::SETTINGS_INVALID, launcher.launchMulticastMessage(1, "mcm_1_0_0"));
    EXPECT_TRUE(exists("/var/run/.fota/mcm_1_0_0")) << "an invalid file stays";
    EXPECT_EQ(Tidewatch::SETTINGS_INVALID, launcher.launchMulticastMessage(2, "mcm_2_0_0"));

    NRV::Testing::removeBoardPath("/usr/bin/skyfling");
    schedule("fota_3_0_0", false);
    // With skyfling gone, the start fails and leaves neither a running entry nor a firmware
    // marker.
    EXPECT_EQ(Tidewatch::START_FAILED, launcher.launchFirmwareUpdate(3, "fota_3_0_0"));
    EXPECT_EQ(0u, launcher.runningCount());
    EXPECT_FALSE(exists("/var/run/.fota/.fota_in_progress"));
}

TEST_F(ToolLauncherTest, RemovesTheToolsLeftOverSessionsOnceAfterTheLastRun) {
    // Of the three scripted sessions, the test expects deletes only for 00-80-00-ff-01-02-03-04,
    // and no command may name either of the other two EUIs.
    NRV::Testing::RadioctlStandIn()
        .reply("session list json",
               R"([{"deveui":"00-80-00-ff-01-02-03-04","dev_addr":"f0da1234","multicast":1},
                   {"deveui":"00-00-00-00-00-00-00-05","dev_addr":"00000005","multicast":1},
                   {"deveui":"00-80-00-00-00-00-00-09","dev_addr":"01020304","multicast":0}])")
        .reply("device list json", R"([{"deveui":"00-80-00-ff-01-02-03-04"},{"deveui":"00-00-00-00-00-00-00-05"}])")
        .reply("device delete *", R"({"status":"success"})")
        .reply("packet queue delete *", R"({"status":"success","data":null})")
        .reply("session delete *", R"({"status":"success"})")
        .install();
    // The launcher starts with a clean-up due.
    launcher.removeOldMulticastSessions();
    std::vector<std::string> commands = NRV::Testing::RadioctlStandIn::commands();
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "device delete 00-80-00-ff-01-02-03-04"));
    EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "session delete 00-80-00-ff-01-02-03-04"));
    for (const std::string& command : commands) {
        EXPECT_EQ(std::string::npos, command.find("00-00-00-00-00-00-00-05")) << command;
        EXPECT_EQ(std::string::npos, command.find("00-80-00-00-00-00-00-09")) << command;
    }

    NRV::Testing::RadioctlStandIn::forgetCommands();
    // A second call with no launch in between sends nothing.
    launcher.removeOldMulticastSessions();
    EXPECT_TRUE(NRV::Testing::RadioctlStandIn::commands().empty()) << "once per set of launches";

    schedule("mcm_4_0_0", true);
    ASSERT_EQ(Tidewatch::STARTED, launcher.launchMulticastMessage(4, "mcm_4_0_0"));
    // A running tool holds the clean-up back.
    launcher.removeOldMulticastSessions();
    EXPECT_TRUE(NRV::Testing::RadioctlStandIn::commands().empty()) << "not while a tool runs";
    letGo("mcm_4_0_0");
    ASSERT_TRUE(waitForRunning(0));
    // Once the last run ends, one more clean-up is due, and it runs exactly once.
    launcher.removeOldMulticastSessions();
    commands = NRV::Testing::RadioctlStandIn::commands();
    EXPECT_EQ(1, std::count(commands.begin(), commands.end(), "device delete 00-80-00-ff-01-02-03-04"));
}

}  // namespace
