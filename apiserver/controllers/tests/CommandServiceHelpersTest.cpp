// The service helpers of the command families: init scripts run only where
// the board has them (and Node-RED only where the device offers it), and the
// free space of a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/command/CommandControllers.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::CommandController;
using NRV::GWX::Database;
using NRV::Testing::installRecordingTool;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// The lines a background init script recorded, once it has `lines` of them.
std::string waitForCalls(const std::string& tool, std::size_t lines) {
    // The wait stops after 30 s and returns whatever lines exist, so a slow or missing script
    // shows up as a partial record in the assertion rather than as a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string calls = recordedCalls(tool);
    // Each recorded call ends with '\n', so counting newlines counts calls.
    while (static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = recordedCalls(tool);
    }
    return calls;
}

// Writes a configuration whose only setting is system.capabilities.nodeRed, then reloads it so the
// database in memory reflects the file.
void setNodeRedCapability(bool offered) {
    writeBoardFile("/var/config/db.json", R"({"system": {"capabilities": {"nodeRed": )" +
                                              std::string(offered ? "true" : "false") + "}}}",
                   0600);
    ASSERT_TRUE(Database::instance().reload());
}

class CommandServiceHelpers : public ::testing::Test {
protected:
    void TearDown() override {
        // Removes the init scripts and the call records, so the next test starts with no scripts
        // and an empty record.
        for (const char* path : {"/etc/init.d/radiocore", "/etc/init.d/node-red", "/calls"}) removeBoardPath(path);
    }
};

TEST_F(CommandServiceHelpers, TheNetworkServerScriptRunsWhenTheBoardHasIt) {
    CommandController::setNetworkServerRunning(false);
    // No script exists at this point, so the call runs nothing and leaves no record.
    EXPECT_EQ("", recordedCalls("radiocore"));

    installRecordingTool("/etc/init.d/radiocore");
    CommandController::setNetworkServerRunning(false);
    // The script runs in the background, so the test waits for its line; false records "stop" and
    // true records "start".
    EXPECT_EQ("stop\n", waitForCalls("radiocore", 1));
    CommandController::setNetworkServerRunning(true);
    EXPECT_EQ("stop\nstart\n", waitForCalls("radiocore", 2));
}

TEST_F(CommandServiceHelpers, NodeRedIsStoppedAndStartedOnlyWhereTheDeviceOffersIt) {
    installRecordingTool("/etc/init.d/node-red");
    setNodeRedCapability(false);
    CommandController::setNodeRedRunning(false);
    // With the capability off, the installed script is never run.
    EXPECT_EQ("", recordedCalls("node-red"));

    setNodeRedCapability(true);
    CommandController::setNodeRedRunning(false);
    // Node-RED's stop is recorded as "killstop", not "stop".
    EXPECT_EQ("killstop\n", waitForCalls("node-red", 1));
    CommandController::setNodeRedRunning(true);
    EXPECT_EQ("killstop\nstart\n", waitForCalls("node-red", 2));
}

TEST_F(CommandServiceHelpers, FreeSpaceOfAFolderAndOfNoFolder) {
    // Writing a probe file makes sure /var/tmp exists in the test root before its free space is
    // read.
    writeBoardFile("/var/tmp/probe", "");
    uint64_t bytes = 0;
    EXPECT_TRUE(CommandController::getFreeSpace("/var/tmp", bytes));
    EXPECT_GT(bytes, 0u);

    NRV::Testing::LogCapture log;
    // The 7 is a marker value: a failed lookup must leave the output untouched.
    uint64_t untouched = 7;
    EXPECT_FALSE(CommandController::getFreeSpace("/no/such/folder", untouched));
    EXPECT_EQ(7u, untouched);
    // Errno 2 is ENOENT, the error for a folder that does not exist.
    EXPECT_TRUE(log.contains("[CMDCTRLR] Failed to determine free space for path [/no/such/folder]. Errno: 2"))
        << log.text();
}

}  // namespace
