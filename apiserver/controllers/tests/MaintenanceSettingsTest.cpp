// The maintenance settings: each model's checks, the automatic reboot's
// request completion and legacy file, the remote-management intervals and
// the secrets kept out of the migration's log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/system/MaintenanceSettings.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::AutoReboot;
using NRV::GWX::AutoRebootController;
using NRV::GWX::CallHome;
using NRV::GWX::Database;
using NRV::GWX::RemoteManagement;
using NRV::GWX::RemoteManagementController;
using NRV::GWX::ResetButton;
using NRV::GWX::SaveAndRestore;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Reads the shipped default database from the source tree. EXPECT_TRUE reports a missing file, but
// the parsed value is still returned.
Json::Value defaultLayer() {
    std::string text;
    EXPECT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", text));
    return parseJson(text);
}

// The stored configuration is the shipped default layer.
class MaintenanceSettings : public ::testing::Test {
protected:
    // Stores the defaults as the board's db.json with mode 0600 and reloads the shared database.
    // Edits made through the Database singleton in one test therefore do not carry into the next.
    void SetUp() override {
        writeBoardFile("/var/config/db.json", defaultLayer().toStyledString(), 0600);
        ASSERT_TRUE(Database::instance().reload());
    }

    // The default collection with the members of `changes` replaced.
    static Json::Value defaultsWith(const char* collection, const std::string& changes) {
        Json::Value data = defaultLayer()[collection];
        const Json::Value overrides = parseJson(changes);
        for (const std::string& key : overrides.getMemberNames()) data[key] = overrides[key];
        return data;
    }

    // Each model is used as a Json::Value: its content is replaced by the default collection plus
    // changes. The helper gives "valid" or the first error text.
    template <typename M>
    static std::string refusal(const char* collection, const std::string& changes) {
        M model;
        static_cast<Json::Value&>(model) = defaultsWith(collection, changes);
        return model.isValid() ? std::string("valid") : model.getError();
    }
};

// Baseline for the cases below: every maintenance model accepts the shipped defaults unchanged.
TEST_F(MaintenanceSettings, TheDefaultLayerPassesEveryModel) {
    EXPECT_EQ("valid", refusal<AutoReboot>("autoReboot", "{}"));
    EXPECT_EQ("valid", refusal<RemoteManagement>("remoteManagement", "{}"));
    EXPECT_EQ("valid", refusal<ResetButton>("resetButton", "{}"));
    EXPECT_EQ("valid", refusal<SaveAndRestore>("saveAndRestore", "{}"));
    EXPECT_EQ("valid", refusal<CallHome>("callHome", "{}"));
}

// Mode text is case-sensitive. With DISABLED, hour and minute may hold any unsigned value (99
// passes), but their type is still checked. TIME limits them to 0–23 and 0–59. TIMER only needs an
// hour above zero, so 1000 and 999 pass.
TEST_F(MaintenanceSettings, AutoRebootChecksTheModeAndItsHourAndMinute) {
    const struct {
        const char* changes;
        const char* expected;
    } cases[] = {
        {R"({"mode": "DISABLED", "hour": 0, "minute": 0})", "valid"},
        {R"({"mode": "DISABLED", "hour": 99, "minute": 99})", "valid"},
        {R"({"mode": "TIME", "hour": 23, "minute": 59})", "valid"},
        {R"({"mode": "TIME", "hour": 24, "minute": 0})",
         "when [mode] = [TIME], [hour] represents the hour of day to reboot and must be from 0 to 23"},
        {R"({"mode": "TIME", "hour": 0, "minute": 60})",
         "when [mode] = [TIME], [minute] represents the minutes to reboot and must be from 0 to 59"},
        {R"({"mode": "TIMER", "hour": 0, "minute": 30})",
         "when [mode] = [TIMER], [hour] must be a value greater than zero"},
        {R"({"mode": "TIMER", "hour": 1000, "minute": 999})", "valid"},
        {R"({"mode": "timer", "hour": 1, "minute": 0})", "[mode] must be DISABLED, TIME, or TIMER"},
        {R"({"mode": 1})", "[mode] must be a string"},
        {R"({"mode": "DISABLED", "hour": -1})", "[hour] must be an unsigned integer"},
        {R"({"mode": "DISABLED", "minute": "5"})", "[minute] must be an unsigned integer"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, refusal<AutoReboot>("autoReboot", c.changes)) << c.changes;
}

// gpsDataInterval accepts 0 or anything from 10 up, while queryServerInterval has no zero
// exception. accountKey may have 36 characters but not 37. The check-in schedule checks each
// mode's own fields: single needs a date and a time that form a real datetime, custom days must be
// numbers from 1 to 7, and times must be valid clock times. Any repeatable mode other than DAILY
// or CUSTOM is refused.
TEST_F(MaintenanceSettings, RemoteManagementChecksKeysIntervalsAndTheSchedule) {
    const std::string key36(36, 'k');
    const struct {
        std::string changes;
        const char* expected;
    } cases[] = {
        {R"({"gpsDataInterval": 0, "queryServerInterval": 10})", "valid"},
        {R"({"gpsDataInterval": 9})", "[gpsDataInterval] must be 0 or at least 10"},
        {R"({"gpsDataInterval": 1})", "[gpsDataInterval] must be 0 or at least 10"},
        {R"({"gpsDataInterval": 10})", "valid"},
        {R"({"queryServerInterval": 9})", "[queryServerInterval] must be at least 10"},
        {R"({"queryServerInterval": 0})", "[queryServerInterval] must be at least 10"},
        {R"({"accountKey": ")" + key36 + R"("})", "valid"},
        {R"({"accountKey": ")" + key36 + R"(k"})", "[accountKey] can be a maximum of 36 characters"},
        {R"({"serverName": "dm.example.com", "serverPort": 5798})", "valid"},
        {R"({"serverName": "not a host"})", "[serverName] is not a valid ip address or domain name"},
        {R"({"enabled": "yes"})", "[enabled] must be a boolean"},
        {R"({"machineApiSecret": 5})", "[machineApiSecret] must be a string"},
        {R"({"checkInDateTime": {"single": true, "repeatable": false, "repeatableMode": "DAILY",
             "customDays": [], "customTime": "", "singleDate": "12/31/2026", "singleTime": "23:59:00",
             "dailyTime": ""}})",
         "valid"},
        {R"({"checkInDateTime": {"single": true, "repeatable": false, "repeatableMode": "DAILY",
             "customDays": [], "customTime": "", "singleDate": "12/31/2026", "singleTime": "", "dailyTime": ""}})",
         "Invalid single time."},
        {R"({"checkInDateTime": {"single": true, "repeatable": false, "repeatableMode": "DAILY",
             "customDays": [], "customTime": "", "singleDate": "", "singleTime": "10:00:00", "dailyTime": ""}})",
         "Invalid single date."},
        {R"({"checkInDateTime": {"single": true, "repeatable": false, "repeatableMode": "DAILY",
             "customDays": [], "customTime": "", "singleDate": "13/45/2026", "singleTime": "10:00:00",
             "dailyTime": ""}})",
         "Invalid single datetime."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "CUSTOM",
             "customDays": [1, 7], "customTime": "06:30:00", "singleDate": "", "singleTime": "",
             "dailyTime": "07:00:00"}})",
         "valid"},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "CUSTOM",
             "customDays": [0], "customTime": "", "singleDate": "", "singleTime": "", "dailyTime": ""}})",
         "Invalid custom days."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "CUSTOM",
             "customDays": [1, 8], "customTime": "", "singleDate": "", "singleTime": "", "dailyTime": ""}})",
         "Invalid custom days."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "CUSTOM",
             "customDays": ["3"], "customTime": "", "singleDate": "", "singleTime": "", "dailyTime": ""}})",
         "Invalid custom days."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "CUSTOM",
             "customDays": [], "customTime": "25:00:00", "singleDate": "", "singleTime": "", "dailyTime": ""}})",
         "Invalid custom time."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "DAILY",
             "customDays": [], "customTime": "", "singleDate": "", "singleTime": "", "dailyTime": "noon"}})",
         "Invalid daily time."},
        {R"({"checkInDateTime": {"single": false, "repeatable": true, "repeatableMode": "WEEKLY",
             "customDays": [], "customTime": "", "singleDate": "", "singleTime": "", "dailyTime": ""}})",
         "Invalid repeatable mode."},
        {R"({"checkInDateTime": {"single": false}})", "[repeatable] property is not set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, refusal<RemoteManagement>("remoteManagement", c.changes)) << c.changes;
}

// An integer, a string, null and an array are each refused where a boolean is required.
TEST_F(MaintenanceSettings, OtherSettingsAreBooleans) {
    EXPECT_EQ("[resetToFactoryDefault] must be a boolean",
              refusal<ResetButton>("resetButton", R"({"resetToFactoryDefault": 1})"));
    EXPECT_EQ("[resetToUserDefinedDefault] must be a boolean",
              refusal<ResetButton>("resetButton", R"({"resetToUserDefinedDefault": "true"})"));
    EXPECT_EQ("[exportPayloadManagement] must be a boolean",
              refusal<SaveAndRestore>("saveAndRestore", R"({"exportPayloadManagement": null})"));
    EXPECT_EQ("[enabled] must be a boolean", refusal<CallHome>("callHome", R"({"enabled": []})"));
}

// A model built without content reads its intervals from the stored database. A missing
// queryServerInterval reads as 10, yet the model still records an error naming that field.
TEST_F(MaintenanceSettings, IntervalsFallBackToTenWhenNotStoredAsUnsigned) {
    Database::instance().getRoot()["remoteManagement"]["gpsDataInterval"] = 300;
    Database::instance().getRoot()["remoteManagement"].removeMember("queryServerInterval");
    RemoteManagement model;
    EXPECT_EQ(300u, model.getGpsDataInterval());
    EXPECT_EQ(10u, model.getQueryServerInterval());
    EXPECT_NE(std::string::npos, model.getError().find("[queryServerInterval]"));
}

TEST_F(MaintenanceSettings, AnHourWithoutMinuteIsCompletedWithMinuteZero) {
    AutoRebootController controller;
    Json::Value request(Json::objectValue);
    Database::instance().getRoot()["autoReboot"]["minute"] = 45;
    // The request gives mode and hour but no minute.
    const Response& answer =
        controller.edit(UserRole::admin(), "autoReboot", parseJson(R"({"mode": "TIME", "hour": 23})"), request);
    ASSERT_TRUE(answer.isSuccess()) << answer.getErrorText();
    const Json::Value& stored = Database::instance().getRoot()["autoReboot"];
    EXPECT_EQ("TIME", stored["mode"].asString());
    EXPECT_EQ(23, stored["hour"].asInt());
    // The stored minute of 45 is not kept. An hour sent without a minute is completed with minute
    // 0.
    EXPECT_EQ(0, stored["minute"].asInt());

    const Response& refused = controller.edit(UserRole::admin(), "autoReboot",
                                              parseJson(R"({"mode": "TIME", "hour": 24, "minute": 0})"), request);
    EXPECT_EQ(400, refused.getCode());
    // The refused edit returns 400 and leaves the earlier stored hour of 23 in place.
    EXPECT_EQ(23, Database::instance().getRoot()["autoReboot"]["hour"].asInt());
}

TEST_F(MaintenanceSettings, LegacySyncWritesTheRebootTimerAndKeepsTheOtherKeys) {
    const struct {
        const char* settings;
        const char* line;
    } cases[] = {
        {R"({"mode": "TIMER", "hour": 6, "minute": 0})", "soft-reboot=6\n"},
        {R"({"mode": "TIME", "hour": 6, "minute": 30})", "soft-reboot=0\n"},
        {R"({"mode": "DISABLED", "hour": 6, "minute": 0})", "soft-reboot=0\n"},
    };
    // For each case the legacy file starts with another key and a stale reboot value. Only a TIMER
    // mode writes its hour as "soft-reboot"; TIME and DISABLED write 0. The other key must survive
    // the rewrite.
    for (const auto& c : cases) {
        writeBoardFile("/var/run/config/inet_config", "other=kept\nsoft-reboot=99\n");
        AutoReboot model;
        static_cast<Json::Value&>(model) = parseJson(c.settings);
        EXPECT_TRUE(model.generateLegacyConfigs());
        const std::string file = readBoardFile("/var/run/config/inet_config");
        EXPECT_NE(std::string::npos, file.find(c.line)) << c.settings << "\n" << file;
        EXPECT_NE(std::string::npos, file.find("other=kept\n")) << file;
    }
}

TEST_F(MaintenanceSettings, MigrationKeepsTheSecretsOutOfItsLogLines) {
    Json::Value destination = defaultLayer();
    Json::Value delta(Json::objectValue);
    // A queryServerInterval of 5 makes this change invalid, while the three secret values must not
    // appear in any log line.
    delta["remoteManagement"] = parseJson(R"({"accountKey": "acct-7f3e", "machineApiSecret": "sec-91ab",
        "machineApiAuthToken": "tok-55cd", "queryServerInterval": 5})");
    LogCapture log;
    RemoteManagementController controller;
    // migrate answers true even though the collection's change was refused. The refusal shows only
    // in the log line and in the unchanged destination.
    EXPECT_TRUE(controller.migrate(destination, delta));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("migration failed in collection [remoteManagement]")) << text;
    for (const char* secret : {"acct-7f3e", "sec-91ab", "tok-55cd"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << text;
    // The refused change leaves the destination as it was.
    EXPECT_EQ(compactJson(defaultLayer()["remoteManagement"]), compactJson(destination["remoteManagement"]));

    // With a valid interval the same delta is merged, secrets included.
    delta["remoteManagement"]["queryServerInterval"] = 60;
    EXPECT_TRUE(controller.migrate(destination, delta));
    EXPECT_EQ("acct-7f3e", destination["remoteManagement"]["accountKey"].asString());
}

}  // namespace
