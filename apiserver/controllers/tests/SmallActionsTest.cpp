// The small device actions: the command lines they run, in order, and the
// log level they set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/command/CommandControllers.h"

using NRV::API::UserRole;
using NRV::GWX::CommandController;
using NRV::Testing::installRecordingTool;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// The calls log once it holds `lines` lines (background jobs write late).
std::string waitForLines(const std::string& log, std::size_t lines) {
    // Polls every 20 ms for up to 30 seconds. On timeout it returns whatever was read last, so the
    // caller's comparison shows the short log instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string calls = recordedCalls(log);
    while (static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = recordedCalls(log);
    }
    return calls;
}

// Each test posts commands as an admin and reads the recording tools' logs under /calls in the
// private root.
class SmallActions : public ::testing::Test {
protected:
    void TearDown() override {
        // The calls folder is removed after every test, so one test's recordings never count
        // toward another test's lines.
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")));
    }
    int post(const std::string& word) {
        // The body is an empty JSON object, and only the HTTP code of the answer is kept.
        return controller.add(UserRole::admin(), "command/" + word, Json::Value(), Json::Value(Json::objectValue))
            .getCode();
    }
    CommandController controller;
};

TEST_F(SmallActions, ServiceActionsRunTheirScriptsInTheBackground) {
    installRecordingTool("/etc/init.d/ddns");
    installRecordingTool("/etc/init.d/wireless-conf");
    EXPECT_EQ(200, post("ddns_update"));
    // reset_wifi and reset_bluetooth both restart wireless-conf, so that log must reach two lines
    // while ddns gets a single "update".
    EXPECT_EQ(200, post("reset_wifi"));
    EXPECT_EQ(200, post("reset_bluetooth"));
    EXPECT_EQ("update\n", waitForLines("ddns", 1));
    EXPECT_EQ("restart\nrestart\n", waitForLines("wireless-conf", 2));
}

TEST_F(SmallActions, RestoringDefaultsRebootsOnlyOnceTheResetIsDone) {
    // Both stand-ins write to one log, so the order shows; the reset takes a
    // moment, which a reset left in the background would not wait for.
    const std::string order = NRV::System::shellQuote(NRV::Paths::root() + "/calls/order.log");
    NRV::Paths::makeDirectories(NRV::Paths::root() + "/calls");
    writeBoardFile("/usr/bin/reset-defaults",
                   "#!/bin/sh\necho \"reset $*\" >> " + order + "\nsleep 0.3\necho \"reset done\" >> " + order + "\n",
                   0755);
    writeBoardFile("/usr/bin/delayed_reboot", "#!/bin/sh\necho \"reboot $*\" >> " + order + "\n", 0755);
    struct Case {
        const char* word;
        const char* calls;
    };
    // restore_defaults passes the reset tool no arguments, so the empty $* leaves "reset " with a
    // trailing blank. restore_factory passes --hard, and delayed_reboot gets 3 in both cases.
    const Case cases[] = {
        {"restore_defaults", "reset \nreset done\nreboot 3\n"},
        {"restore_factory", "reset --hard\nreset done\nreboot 3\n"},
    };
    for (const Case& c : cases) {
        ::unlink((NRV::Paths::root() + "/calls/order.log").c_str());
        EXPECT_EQ(200, post(c.word)) << c.word;
        EXPECT_EQ(c.calls, waitForLines("order", 3)) << c.word;
    }
}

TEST_F(SmallActions, FailingToolsLeaveTheAnswerAlone) {
    // The reset tool is set up to fail, and the command still answers 200.
    installRecordingTool("/usr/bin/reset-defaults", "", 3);
    installRecordingTool("/usr/bin/delayed_reboot");
    EXPECT_EQ(200, post("restore_defaults"));
}

TEST_F(SmallActions, LogLevelActionsSetWhatIsPrinted) {
    installRecordingTool("/etc/init.d/ddns");
    NRV::Testing::LogCapture log;
    // At warning level the info line "DDNS Update" is not printed.
    EXPECT_EQ(200, post("loglvl_warning"));
    EXPECT_EQ(NRV::Logger::WARNING_LEVEL, NRV::Logger::getPrintLevel());
    post("ddns_update");
    EXPECT_FALSE(log.contains("[CMDCTRLR] DDNS Update"));

    // Each word is checked for setting its own level. The last step leaves trace in force for the
    // checks below.
    for (const auto& step : {std::make_pair("loglvl_info", NRV::Logger::INFO_LEVEL),
                             std::make_pair("loglvl_debug", NRV::Logger::DEBUG_LEVEL),
                             std::make_pair("loglvl_trace", NRV::Logger::TRACE_LEVEL)}) {
        EXPECT_EQ(200, post(step.first));
        EXPECT_EQ(step.second, NRV::Logger::getPrintLevel()) << step.first;
    }
    post("ddns_update");
    // At trace level both the info line and a trace line reach the capture.
    EXPECT_TRUE(log.contains("[CMDCTRLR] DDNS Update"));
    NRV_LOG_TRACE("trace line after loglvl_trace");
    EXPECT_TRUE(log.contains("trace line after loglvl_trace"));
}

}  // namespace
