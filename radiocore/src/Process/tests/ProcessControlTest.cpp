/*
 * Tests the process stop machinery and the logger setup. SIGTERM or requestProcessStop sets a
 * shared stop flag, which ends sleepUnlessStopping early and lets detached threads started through
 * the thread table finish. The fixture's TearDown stops and drains every thread, then clears the
 * flag and puts the logger back to console, so each test starts in a running state. The logger
 * tests turn log settings from the shared server configuration and the runtime settings into a
 * logger mode, and check that SIGHUP applies them only once serviceProcessSignals runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

#include "Process/ProcessSignals.h"
#include "Process/RuntimeSettings.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

class ProcessControlTest : public ::testing::Test {
protected:
    void TearDown() override {
        requestProcessStop();
        EXPECT_TRUE(waitForThreadsToEnd(5000));
        // Clearing must come after the wait, because the threads need the flag still set to leave
        // their loops.
        StopFlagTesting::clear();
        NRV::Logger::setup(NRV::Logger::CONSOLE);
    }
};

// Counts the threads inside pollUntilStopped's loop, so the test can tell when all have entered it
// and when all have left.
std::atomic<int> loopsRunning{0};

void* pollUntilStopped(void*) {
    ++loopsRunning;
    // sleepUnlessStopping returns true after a full sleep and false once stopping, so the loop
    // runs until the flag is set.
    while (sleepUnlessStopping(100)) {
    }
    --loopsRunning;
    return nullptr;
}

TEST_F(ProcessControlTest, SigtermStopsEveryLoopThatPollsTheFlag) {
    installSignalHandlers();
    // Makes sure no thread from an earlier test is still counted before three new ones start.
    ASSERT_TRUE(waitForThreadsToEnd(30000));
    ThreadDescriptor descriptors[3];
    for (ThreadDescriptor& descriptor : descriptors) {
        descriptor.entry = pollUntilStopped;
        ASSERT_EQ(0, startDetachedThread(descriptor));
    }
    // Each is in its loop, which only the flag ends.
    ASSERT_TRUE(NRV::Testing::waitFor([] { return loopsRunning.load() == 3; }, 30000));
    EXPECT_EQ(3u, runningThreadCount());

    // The handler installed above turns the signal into a stop request, and isProcessStopping
    // reports it straight away.
    std::raise(SIGTERM);
    EXPECT_TRUE(isProcessStopping());
    // The loops would run for ever without the flag; the bound only keeps a
    // failure from hanging the run.
    EXPECT_TRUE(waitForThreadsToEnd(30000));
    EXPECT_EQ(0, loopsRunning.load());
    EXPECT_EQ(0u, runningThreadCount());
}

// Set when sleepAnHour's sleep returned false, that is, when the stop cut it short.
std::atomic<bool> longSleepCut{false};

// An hour's sleep: only the stop flag can end it while the test runs.
void* sleepAnHour(void*) {
    longSleepCut = !sleepUnlessStopping(3600 * 1000);
    return nullptr;
}

TEST_F(ProcessControlTest, SleepEndsEarlyOnceStopping) {
    // Before any stop, a short sleep runs to its end and returns true.
    EXPECT_TRUE(sleepUnlessStopping(50));
    ASSERT_TRUE(waitForThreadsToEnd(30000));
    ThreadDescriptor sleeper;
    sleeper.entry = sleepAnHour;
    ASSERT_EQ(0, startDetachedThread(sleeper));
    // The stop may land before or after the thread begins sleeping; either way that sleep returns
    // false.
    requestProcessStop();
    EXPECT_TRUE(waitForThreadsToEnd(30000));
    EXPECT_TRUE(longSleepCut.load());
    // A sleep begun after the stop ends at once.
    EXPECT_FALSE(sleepUnlessStopping(3600 * 1000));
}

TEST_F(ProcessControlTest, ThreadWithoutEntryIsNotStarted) {
    ASSERT_TRUE(waitForThreadsToEnd(30000));
    ThreadDescriptor descriptor;
    // A descriptor with no entry function is refused with a non-zero result and adds nothing to
    // the running count.
    EXPECT_NE(0, startDetachedThread(descriptor));
    EXPECT_EQ(0u, runningThreadCount());
}

// The table pins the number loggerPrintMode gives for each listed combination of the three
// settings.
TEST(LoggerSetUpTest, PrintModeFromTheLogSettings) {
    const struct {
        bool syslog;
        bool logFile;
        bool console;
        int mode;
    } cases[] = {{true, true, true, 5},   {true, false, false, 3}, {false, true, true, 4},
                 {false, true, false, 2}, {false, false, true, 1}, {false, false, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.mode, loggerPrintMode(c.syslog, c.logFile, c.console)) << c.syslog << c.logFile << c.console;
    }
}

// With "console" set, every line is copied to the console besides the log
// file (the system log library makes its own copy).
TEST(LoggerSetUpTest, TheLoggerTakesTheOutputsTheLogSettingsName) {
    // Creates /var/log in the test root so that the log file has a directory to go in.
    NRV::Testing::writeBoardFile("/var/log/.keep", "");
    const struct {
        bool syslog;
        const char* logFile;
        bool console;
        int mode;
    } cases[] = {{true, "/var/log/radiocore.log", true, NRV::Logger::SYSLOG},
                 {true, "", false, NRV::Logger::SYSLOG},
                 {false, "/var/log/radiocore.log", true, NRV::Logger::CONSOLE_AND_FILE},
                 {false, "/var/log/radiocore.log", false, NRV::Logger::FILE},
                 {false, "", true, NRV::Logger::CONSOLE}};
    // Syslog takes precedence over a log file; without syslog, the file path and the console flag
    // select file, console or both.
    for (const auto& c : cases) {
        // Reset on each round so that settings from the previous case do not carry over.
        networkServerConfig() = Json::Value(Json::objectValue);
        networkServerConfig()["log"]["syslog"] = c.syslog;
        networkServerConfig()["log"]["console"] = c.console;
        runtimeSettings().logFilePath = c.logFile;
        setUpLogger();
        EXPECT_EQ(c.mode, NRV::Logger::getMode()) << c.syslog << c.logFile << c.console;
    }
    runtimeSettings().logFilePath.clear();
    networkServerConfig() = Json::Value(Json::objectValue);
    NRV::Logger::setup(NRV::Logger::CONSOLE);
}

TEST(LoggerSetUpTest, HangupAppliesTheSettingsInMemory) {
    installSignalHandlers();
    networkServerConfig() = Json::Value(Json::objectValue);
    networkServerConfig()["log"]["syslog"] = true;
    // The signal only marks the settings to be reapplied; the mode stays CONSOLE until
    // serviceProcessSignals runs and reads the in-memory configuration.
    std::raise(SIGHUP);
    EXPECT_EQ(NRV::Logger::CONSOLE, NRV::Logger::getMode());
    serviceProcessSignals();
    EXPECT_EQ(NRV::Logger::SYSLOG, NRV::Logger::getMode());

    // A second hang-up with syslog off and a log path set switches the logger to file output.
    networkServerConfig()["log"]["syslog"] = false;
    runtimeSettings().logFilePath = "/var/log/radiocore.log";
    NRV::Testing::writeBoardFile("/var/log/.keep", "");
    std::raise(SIGHUP);
    serviceProcessSignals();
    EXPECT_EQ(NRV::Logger::FILE, NRV::Logger::getMode());

    runtimeSettings().logFilePath.clear();
    networkServerConfig() = Json::Value(Json::objectValue);
    NRV::Logger::setup(NRV::Logger::CONSOLE);
}

}  // namespace
