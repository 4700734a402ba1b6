// The commands that save, revert and re-export the configuration, and the
// reboots that follow a save.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/command/CommandControllers.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::CommandController;
using NRV::GWX::Database;
using NRV::Testing::compactJson;
using NRV::Testing::installRecordingTool;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// The path of the stored configuration that the save, revert and legacy sync commands read or
// write.
const char* const CURRENT = "/var/config/db.json";

// A device record that passes its checks (the shipped one) and a setting.
std::string storedConfiguration() {
    // The shipped system record is used so the device record passes the database's checks;
    // pollingTime 60 is the saved value that each test compares against.
    std::string shipped;
    NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", shipped);
    Json::Value stored(Json::objectValue);
    stored["system"] = parseJson(shipped)["system"];
    stored["system"]["deviceHostname"] = "gw";
    stored["sntp"] = parseJson(R"({"enabled": true, "pollingTime": 60})");
    return stored.toStyledString();
}

// Reads the file on disk, not the database in memory, so the tests can tell a saved change from an
// unsaved one.
Json::Value storedFile() { return parseJson(readBoardFile(CURRENT)); }

// The lines a background stand-in recorded, once it has recorded `lines`.
std::string waitForCommandCalls(const std::string& tool, std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string calls = recordedCalls(tool);
    while (static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = recordedCalls(tool);
    }
    return calls;
}

// Deletes the board path mapped into the test root with rm -rf; the path is shell-quoted so it
// stays a single argument.
void removeBoardPath(const std::string& boardPath) {
    NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map(boardPath)));
}

class ConfigurationCommands : public ::testing::Test {
protected:
    // The file and memory both start with pollingTime 60, and device_info provides a serial number
    // for the reload.
    void SetUp() override {
        writeBoardFile(CURRENT, storedConfiguration(), 0600);
        writeBoardFile("/var/run/config/device_info.json", R"({"serialNumber": "S1"})");
        ASSERT_TRUE(Database::instance().reload());
    }
    void TearDown() override {
        for (const char* path : {"/usr/bin/delayed_reboot", "/usr/bin/pidof", "/etc/init.d/watchdogd",
                                 "/var/config/db.json.tmp", "/calls"})
            removeBoardPath(path);
    }

    const Response& post(const std::string& path, const char* request = "{}") {
        // Sends a POST as admin with empty data and the request parsed from JSON text.
        return controller.add(UserRole::admin(), path, Json::Value(), parseJson(request));
    }
    // A setting changed in memory only, as a PUT leaves it.
    static void changePollingTime(int seconds) {
        // The change exists only in memory until a save writes it out.
        ASSERT_TRUE(Database::instance().update("sntp/pollingTime", Json::Value(), Json::Value(seconds)));
    }
    // The next write of the current file fails.
    static void blockSaving() { ::mkdir(NRV::Paths::map("/var/config/db.json.tmp").c_str(), 0700); }

    // One controller serves the whole test, including every row of a table-driven test.
    CommandController controller;
};

TEST_F(ConfigurationCommands, SaveWritesTheChangesAndTheInitialSetupFlag) {
    struct Case {
        const char* request;
        bool restartNeeded;
    };
    // The restart flag is recorded only when initialSetup is exactly "true" and restartNeeded is
    // "true"; "TRUE" or a missing member leaves the saved flag false.
    const Case cases[] = {
        {R"({})", false},
        {R"({"initialSetup": "true", "restartNeeded": "true"})", true},
        // Only a first setup records the flag, and only with both members.
        {R"({"initialSetup": "false", "restartNeeded": "true"})", false},
        {R"({"initialSetup": "true"})", false},
        {R"({"initialSetup": "TRUE", "restartNeeded": "true"})", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.request);
        // The stored file is rewritten and reloaded for each row, so a flag or value saved by the
        // previous row is gone.
        SetUp();
        changePollingTime(30);
        // Before the save, the file still holds 60 even though memory now holds 30.
        EXPECT_EQ(60, storedFile()["sntp"]["pollingTime"].asInt());

        const Response& answer = post("command/save", test.request);
        EXPECT_EQ(200, answer.getCode()) << compactJson(answer);
        const Json::Value saved = storedFile();
        EXPECT_EQ(30, saved["sntp"]["pollingTime"].asInt());
        // A missing restartNeeded reads as false through asBool.
        EXPECT_EQ(test.restartNeeded, saved["system"]["restartNeeded"].asBool());
        EXPECT_FALSE(saved["databaseInfo"]["timestamp"].asString().empty());
        EXPECT_FALSE(Database::instance().isModified());
    }
}

// The blocked save is tried twice, and neither attempt may write the file or record a reboot.
TEST_F(ConfigurationCommands, AFailedSaveAnswers500AndDoesNotReboot) {
    installRecordingTool("/usr/bin/delayed_reboot");
    changePollingTime(30);
    blockSaving();
    for (const char* command : {"command/save", "command/save_restart"}) {
        SCOPED_TRACE(command);
        const Response& answer = post(command);
        EXPECT_EQ(500, answer.getCode());
        EXPECT_EQ("Failed to save the configuration", answer.getErrorText());
        EXPECT_EQ(60, storedFile()["sntp"]["pollingTime"].asInt());
    }
    // The change is still there to be saved once the file can be written.
    EXPECT_TRUE(Database::instance().isModified());
    removeBoardPath("/var/config/db.json.tmp");
    EXPECT_EQ(200, post("command/save").getCode());
    EXPECT_EQ(30, storedFile()["sntp"]["pollingTime"].asInt());
    // save_restart did not go on to reboot after its save failed.
    EXPECT_EQ("", recordedCalls("delayed_reboot"));
}

TEST_F(ConfigurationCommands, TheWatchdogIsHeldOffWhileTheFileIsWritten) {
    installRecordingTool("/usr/bin/pidof");
    installRecordingTool("/etc/init.d/watchdogd");
    ASSERT_EQ(200, post("command/save").getCode());
    // The save asks pidof about the watchdog and records that call before it answers.
    EXPECT_EQ("watchdog\n", recordedCalls("pidof"));
    // The watchdog is stopped and then started again; the test waits because those calls are
    // recorded in the background.
    EXPECT_EQ("stop\nstart\n", waitForCommandCalls("watchdogd", 2));
}

TEST_F(ConfigurationCommands, RestartsRebootInTheBackgroundAfterTheSave) {
    installRecordingTool("/usr/bin/delayed_reboot");
    EXPECT_EQ(200, post("command/restart").getCode());
    // The reboot runs in the background with the argument 3.
    EXPECT_EQ("3\n", waitForCommandCalls("delayed_reboot", 1));

    changePollingTime(45);
    // save_restart saves first, so the file holds 45, and then adds a second "3" line to the same
    // record.
    EXPECT_EQ(200, post("command/save_restart").getCode());
    EXPECT_EQ(45, storedFile()["sntp"]["pollingTime"].asInt());
    EXPECT_EQ("3\n3\n", waitForCommandCalls("delayed_reboot", 2));
}

TEST_F(ConfigurationCommands, RevertDropsTheUnsavedChanges) {
    changePollingTime(30);
    const Response& answer = post("command/revert");
    EXPECT_EQ(200, answer.getCode()) << compactJson(answer);
    // Revert reloads memory from the file, so the value in memory goes back to 60.
    EXPECT_EQ(60, Database::instance().get("sntp/pollingTime", Json::Value()).asInt());
    EXPECT_EQ(60, storedFile()["sntp"]["pollingTime"].asInt());
}

TEST_F(ConfigurationCommands, RevertOfAnUnreadableFileKeepsItAndSavesNothing) {
    NRV::Testing::LogCapture log;
    changePollingTime(30);
    // The file is made unreadable after the change in memory, so the revert has nothing valid to
    // load.
    writeBoardFile(CURRENT, "{broken", 0600);
    const Response& answer = post("command/revert");
    EXPECT_EQ(500, answer.getCode());
    EXPECT_EQ("Failed to revert system", answer.getErrorText());
    // The unsaved change did not reach the file under the name of a revert.
    EXPECT_EQ("{broken", readBoardFile(CURRENT));
    EXPECT_TRUE(log.contains("Failed to revert system")) << log.text();
}

TEST_F(ConfigurationCommands, LegacySyncWritesTheLegacyDefaultsFiles) {
    NRV::Testing::LogCapture log;
    // The defaults are put straight into the database root, without any validation by update.
    Database::instance().getRoot()["legacyDefaults"] = parseJson(R"({
        "ppp.conf": {"apn": "internet", "retries": 3, "enabled": true, "nested": {"a": 1}},
        "../escape.conf": {"a": "b"},
        "ppp.conf\u0000.other": {"apn": "elsewhere"}
    })");
    // The old line is expected to be replaced, not kept next to the new lines.
    writeBoardFile("/var/run/config/ppp.conf", "old=1\n");
    EXPECT_EQ(200, post("command/legacy_sync").getCode());

    // Keys come out sorted as key=value text, with true and 3 written as plain text; the nested
    // object does not appear.
    EXPECT_EQ("apn=internet\nenabled=true\nretries=3\n", readBoardFile("/var/run/config/ppp.conf"));
    // A name that climbs out of the folder is skipped, so nothing is expected at
    // /var/run/escape.conf.
    EXPECT_EQ("", readBoardFile("/var/run/escape.conf"));
    EXPECT_TRUE(log.contains("[CMDCTRL] Legacy Sync skips file name [../escape.conf]")) << log.text();
    // The NUL byte in the name is logged as \x00 in the skip message.
    EXPECT_TRUE(log.contains("[CMDCTRL] Legacy Sync skips file name [ppp.conf\\x00.other]")) << log.text();
    removeBoardPath("/var/run/config/ppp.conf");
}

}  // namespace
