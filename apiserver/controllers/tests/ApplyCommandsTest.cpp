// Putting saved changes into effect: which services the changes name, the
// apply script's argument, the apply state and a save that fails first.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/system/SystemController.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::ApplyRules;
using NRV::GWX::CommandController;
using NRV::GWX::Database;
using NRV::GWX::SystemController;
using NRV::Testing::compactJson;
using NRV::Testing::installRecordingTool;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// The saved configuration that pending changes are compared against, and the rules that map
// changed members to services.
const char* const CURRENT = "/var/config/db.json";
const char* const RULES = "/etc/api/apply_rules.json";

std::string sourceFile(const std::string& path) {
    std::string content;
    NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/" + path, content);
    return content;
}

// The shipped default layer's collections that the cases change.
std::string storedConfiguration() {
    // Only six collections are stored, so the saved file and the reloaded database hold just
    // these, and every case starts with nothing pending.
    const Json::Value shipped = parseJson(sourceFile("apiserver/defaults/db_default.json"));
    Json::Value stored(Json::objectValue);
    for (const char* name : {"system", "eventlog", "snmp", "dns", "dhcp", "sntp"}) stored[name] = shipped[name];
    return stored.toStyledString();
}

// Polls every 20 ms until the recording holds at least lines newline-ended calls or 30 seconds
// pass. It then returns what it has, so a timeout shows as a mismatch in the caller.
std::string waitForCalls(const std::string& tool, std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string calls = recordedCalls(tool);
    while (static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')) < lines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        calls = recordedCalls(tool);
    }
    return calls;
}

void change(const char* path, const Json::Value& value) {
    // An ASSERT inside a void helper ends only the helper, not the test that called it.
    ASSERT_TRUE(Database::instance().update(path, Json::Value(), value)) << path;
}

class ApplyCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The saved file and the reloaded database start equal, so only the changes a case makes
        // count as pending.
        writeBoardFile(CURRENT, storedConfiguration(), 0600);
        writeBoardFile(RULES, sourceFile("apiserver/etc/apply_rules.json"));
        ASSERT_TRUE(Database::instance().reload());
        // The stand-in records every argument in square brackets.
        writeBoardFile("/usr/bin/apply_changes", sourceFile("platform/tools/apply_changes"), 0755);
        installRecordingTool("/usr/bin/delayed_reboot");
    }
    void TearDown() override {
        // Reports the apply finished, so an apply left in progress by one test is not seen by the
        // next.
        controller.add(UserRole::admin(), "command/apply_finished", Json::Value(), Json::Value());
        for (const char* path : {"/usr/bin/apply_changes", "/usr/bin/delayed_reboot", "/var/config/db.json.tmp",
                                 RULES, "/calls"})
            removeBoardPath(path);
    }

    const Response& post(const std::string& path, const char* request = "{}") {
        return controller.add(UserRole::admin(), path, Json::Value(), parseJson(request));
    }
    // Joins the services with commas in the order the list holds them; an empty list gives an
    // empty text.
    static std::string joined(const ApplyRules::ServiceList& services) {
        std::string text;
        for (const std::string& service : services) text += (text.empty() ? "" : ",") + service;
        return text;
    }

    // One controller per test; it reads the rules file only once, as
    // TheRulesFileIsReadOncePerController shows.
    CommandController controller;
};

TEST_F(ApplyCommands, TheChangedCollectionsNameTheirServicesEachOnceInByteOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Json::Value>> changes;
        const char* services;
    };
    // Each expected list is sorted by byte and names a service once, however many changes ask for
    // it.
    const Case cases[] = {
        {"nothing changed", {}, ""},
        // The manifest order (eventlog before snmp) is not the set's order;
        // dns and dhcp both name dnsmasq.
        {"four collections",
         {{"eventlog/severityLevel", "debug"},
          {"snmp/server/enabled", true},
          {"dns/enabled", false},
          {"dhcp/dhcps/0/leaseTime", 2}},
         "dnsmasq,snmpd,syslog"},
        // A member without a rule of its own needs the whole device.
        {"the host name", {{"system/deviceHostname", "gw2"}}, "_system"},
        {"a flag with an empty rule", {{"system/dbDirty", true}}, ""},
    };
    const std::vector<std::string> controllers = {"eventlog", "snmp", "dns", "dhcp", "system", "command"};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // SetUp runs again for each case, restoring the saved file and the database so one case's
        // changes are not pending in the next.
        SetUp();
        for (const auto& entry : test.changes) change(entry.first, entry.second);
        EXPECT_EQ(test.services, joined(controller.pendingServices(controllers)));
    }
}

TEST_F(ApplyCommands, UnknownControllersAndAnUnreadableFileAreLoggedAndPassedOver) {
    LogCapture log;
    change("snmp/server/enabled", true);
    // An unknown controller name is logged and skipped, and the known ones still answer.
    EXPECT_EQ("snmpd", joined(controller.pendingServices({"nosuch", "snmp"})));
    EXPECT_TRUE(log.contains("[CMDCTRL][SAVE APPLY] Unable to create controller [nosuch]. Ignored")) << log.text();
    EXPECT_TRUE(log.contains("[CMDCTRLR][SAVE APPLY] Controller [snmp] asked to restart: [snmpd]")) << log.text();

    // Against nothing saved, every collection in memory counts as added.
    writeBoardFile(CURRENT, "{broken", 0600);
    EXPECT_EQ("snmpd,sntp", joined(controller.pendingServices({"snmp", "sntp"})));
    EXPECT_TRUE(log.contains("[SAVE APPLY] Failed to load current database from file [/var/config/db.json]. "
                             "Using empty DB as old DB"))
        << log.text();
}

TEST_F(ApplyCommands, TheRulesFileIsReadOncePerController) {
    LogCapture log;
    // The rules are removed before this controller's first call, so it keeps an empty rule set.
    removeBoardPath(RULES);
    change("snmp/server/enabled", true);
    // Without rules nothing has a rule of its own: only a reboot applies it.
    EXPECT_EQ("_system", joined(controller.pendingServices({"snmp"})));
    writeBoardFile(RULES, sourceFile("apiserver/etc/apply_rules.json"));
    // Restoring the file changes nothing for this controller, and the warning below is logged only
    // once across both calls.
    EXPECT_EQ("_system", joined(controller.pendingServices({"snmp"})));
    const std::string warning = "Failed to parse Save and Apply rules: An empty set of rules will be used";
    const std::string text = log.text();
    EXPECT_EQ(1u, NRV::Text::count(text, warning)) << text;
    // A new controller reads the file again.
    CommandController fresh;
    EXPECT_EQ("snmpd", joined(fresh.pendingServices({"snmp"})));
}

TEST_F(ApplyCommands, SaveApplySavesThenStartsTheApplyScriptUntilItReportsBack) {
    change("sntp/pollingTime", 30);
    // save_apply writes the database to the saved file, marks an apply in progress and starts the
    // apply script.
    const Response& answer = post("command/save_apply");
    EXPECT_EQ(200, answer.getCode()) << compactJson(answer);
    EXPECT_EQ(30, parseJson(readBoardFile(CURRENT))["sntp"]["pollingTime"].asInt());
    EXPECT_TRUE(SystemController::isApplyInProgress());
    // No controller is loaded in this program: the list is empty, and the
    // script still gets it as its one argument.
    EXPECT_EQ("[]\n", waitForCalls("apply_changes", 1));

    // Only the report back clears the apply state.
    EXPECT_EQ(200, post("command/apply_finished").getCode());
    EXPECT_FALSE(SystemController::isApplyInProgress());
    // Finishing twice changes nothing.
    EXPECT_EQ(200, post("command/apply_finished").getCode());
    EXPECT_FALSE(SystemController::isApplyInProgress());
    // No allowRestart was asked, so no reboot is scheduled.
    EXPECT_EQ("", recordedCalls("delayed_reboot"));
}

TEST_F(ApplyCommands, AFailedSaveAnswers500AndAppliesNothing) {
    change("sntp/pollingTime", 30);
    ::mkdir(NRV::Paths::map("/var/config/db.json.tmp").c_str(), 0700);
    // allowRestart is given, yet with the save failed neither the script nor a reboot runs.
    const Response& applied = post("command/save_apply", R"({"allowRestart": "true"})");
    EXPECT_EQ(500, applied.getCode());
    EXPECT_EQ("Failed to save the configuration", applied.getErrorText());
    // A revert saves the file it reloaded.
    EXPECT_EQ(500, post("command/revert").getCode());
    EXPECT_FALSE(SystemController::isApplyInProgress());
    // The saved file still holds the shipped 60, not the 30 in memory.
    EXPECT_EQ(60, parseJson(readBoardFile(CURRENT))["sntp"]["pollingTime"].asInt());
    EXPECT_EQ("", recordedCalls("apply_changes"));
    EXPECT_EQ("", recordedCalls("delayed_reboot"));
}

}  // namespace
