// The auto dial-out, back-off timer, battery and cellular time sync settings:
// their checks in order with their texts, the auto dial-out legacy files, and
// the back-off timer verbs that protect read-only carrier entries.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/radio/AutoDialout.h"
#include "controllers/radio/BackOffTimers.h"
#include "controllers/radio/BackOffTimersController.h"
#include "controllers/radio/Battery.h"
#include "controllers/radio/CellTimeSync.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::UserRole;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Carrier A is read-only, B and C are not, and each entry has a different data value, so comparing
// stored data notices any change.
const char* const SETTINGS = R"({
  "system": {"capabilities": {"cell": true, "cellPpp": true, "battery": true}},
  "autoDialout": {"enabled": true, "raw": false, "port": 2000, "login": true, "inactivity": 30, "eia": false,
                  "tcpKeepaliveTime": 7200, "tcpKeepaliveInterval": 75, "tcpKeepaliveProbes": 9},
  "battery": {"historyEnabled": false, "historyPeriod": 30, "historyInterval": 60},
  "cellTimeSync": {"enabled": false, "pollingTime": 60},
  "backOffTimers": {"enabled": true, "timers": [
    {"carrierName": "Carrier A", "readOnly": true, "data": [1], "dataReset": [], "sms": [], "modemReset": []},
    {"carrierName": "Carrier B", "readOnly": false, "data": [2], "dataReset": [], "sms": [], "modemReset": []},
    {"carrierName": "Carrier C", "readOnly": false, "data": [4], "dataReset": [], "sms": [], "modemReset": []}
  ]}
})";

class RadioSettings : public ::testing::Test {
protected:
    // Every test starts from these settings written to the database file.
    void SetUp() override { store(parseJson(SETTINGS)); }

    static void store(const Json::Value& root) {
        // The database is reloaded from the written file so that models and controllers read the
        // new settings. A failed reload ends only this helper.
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }
    static const Json::Value& stored(const std::string& path) {
        // A path that is not stored gives null.
        return NRV::GWX::Database::instance().get(path, Json::Value::nullSingleton());
    }
};

// Runs the model's checks on the stored data with `change` merged in.
template <typename SettingsModel>
std::string refusal(const Json::Value& change) {
    SettingsModel model;
    // Only top-level keys of `change` are replaced, and nested objects are not merged. An empty
    // result means the checks passed.
    for (const std::string& key : change.getMemberNames()) model[key] = change[key];
    return model.isValid() ? std::string() : model.getError();
}

// Each row breaks two keys, and the error names the one checked first. That order is inactivity,
// enabled, eia, raw, login, port, then the three keepalive keys. Port 0 passes, and even
// 4294967295 is refused for probes.
TEST_F(RadioSettings, AutoDialoutChecksEveryTypeInOrderAndAcceptsPortZero) {
    const struct {
        const char* change;
        const char* error;
    } cases[] = {
        {R"({"port": 0})", ""},
        {R"({"inactivity": -1, "enabled": 1})", "[inactivity] must be an unsigned integer"},
        {R"({"enabled": 1, "eia": 1})", "[enabled] must be a boolean"},
        {R"({"eia": "yes", "raw": 1})", "[eia] must be a boolean"},
        {R"({"raw": 1, "login": 1})", "[raw] must be a boolean"},
        {R"({"login": null, "port": -5})", "[login] must be a boolean"},
        {R"({"port": "http", "tcpKeepaliveTime": -1})", "[port] must be an unsigned integer"},
        {R"({"tcpKeepaliveTime": 1.5, "tcpKeepaliveInterval": -1})", "[tcpKeepaliveTime] must be an unsigned integer"},
        {R"({"tcpKeepaliveInterval": -1, "tcpKeepaliveProbes": -1})",
         "[tcpKeepaliveInterval] must be an unsigned integer"},
        {R"({"tcpKeepaliveProbes": 4294967295})", "[tcpKeepaliveProbes] must be an unsigned integer"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.error, refusal<NRV::GWX::AutoDialout>(parseJson(row.change))) << row.change;
}

// The range is inclusive, 5 to 1440. pollingTime must be unsigned before "enabled" is checked, and
// "enabled" is checked before the range.
TEST_F(RadioSettings, BatteryAndCellTimeSyncCheckTypesThenThePollingRange) {
    const char* const outOfRange = "[pollingTime] value is out of range [5-1440]";
    const struct {
        const char* change;
        const char* error;
    } cellCases[] = {
        {R"({"pollingTime": 5})", ""},
        {R"({"pollingTime": 1440, "enabled": true})", ""},
        {R"({"pollingTime": 4})", outOfRange},
        {R"({"pollingTime": 1441})", outOfRange},
        {R"({"pollingTime": 0})", outOfRange},
        // The unsigned check comes before the range and before "enabled".
        {R"({"pollingTime": -10, "enabled": 1})", "[pollingTime] must be an unsigned integer"},
        {R"({"pollingTime": 4, "enabled": 1})", "[enabled] must be a boolean"},
    };
    for (const auto& row : cellCases)
        EXPECT_EQ(row.error, refusal<NRV::GWX::CellTimeSync>(parseJson(row.change))) << row.change;

    // Battery checks run historyEnabled, historyPeriod, historyInterval, and zero periods pass, so
    // no range applies.
    const struct {
        const char* change;
        const char* error;
    } batteryCases[] = {
        {R"({"historyPeriod": 0, "historyInterval": 0})", ""},
        {R"({"historyEnabled": "on", "historyPeriod": -1})", "[historyEnabled] must be a boolean"},
        {R"({"historyPeriod": -1, "historyInterval": -1})", "[historyPeriod] must be an unsigned integer"},
        {R"({"historyInterval": "60"})", "[historyInterval] must be an unsigned integer"},
    };
    for (const auto& row : batteryCases)
        EXPECT_EQ(row.error, refusal<NRV::GWX::Battery>(parseJson(row.change))) << row.change;
}

TEST_F(RadioSettings, AutoDialoutLegacyFilesKeepForeignLinesAndKeys) {
    // The foreign telnet line must survive, and the old auto-dialout-port line must give way to
    // the model's values.
    writeBoardFile("/var/run/config/inet_config", "telnet=enable\nauto-dialout=enable\nauto-dialout-port=1\n");
    writeBoardFile("/var/run/config/inetd.conf", "ftp stream tcp nowait root /sbin/ftpd\n");
    writeBoardFile("/var/run/config/services",
                   "ssh\t\t22/tcp\ntelauto\t\t\t1/tcp\nhttp\t\t80/tcp\ntelauto\t\t\t2/tcp\n");
    NRV::GWX::AutoDialout model;
    // Only these three keys change. Inactivity 30, the keepalive values and the rest come from the
    // stored settings.
    model["enabled"] = false;
    model["port"] = 5000;
    model["raw"] = true;
    EXPECT_TRUE(model.generateLegacyConfigs());

    // Every auto-dialout key is written from the model, and the lines come out sorted with the
    // foreign line among them.
    EXPECT_EQ("auto-dialout=disable\n"
              "auto-dialout-eia=disable\n"
              "auto-dialout-inactivity=30\n"
              "auto-dialout-login=enable\n"
              "auto-dialout-port=5000\n"
              "auto-dialout-raw-mode=enable\n"
              "auto-dialout-tcp-keepalive-interval=75\n"
              "auto-dialout-tcp-keepalive-probes=9\n"
              "auto-dialout-tcp-keepalive-time=7200\n"
              "telnet=enable\n",
              readBoardFile("/var/run/config/inet_config"));
    // When disabled, inetd.conf holds only the telauto line, commented out, and the ftp line is
    // not kept.
    EXPECT_EQ("#telauto stream tcp nowait root /sbin/telauto\n", readBoardFile("/var/run/config/inetd.conf"));
    // Only the first telauto line goes; the new one comes last.
    EXPECT_EQ("ssh\t\t22/tcp\nhttp\t\t80/tcp\ntelauto\t\t\t2/tcp\ntelauto\t\t\t5000/tcp \t#Added by ZezeDizuze\n",
              readBoardFile("/var/run/config/services"));

    // Enabled, and with no files there yet.
    for (const char* file : {"inet_config", "inetd.conf", "services"})
        NRV::Testing::removeBoardPath(std::string("/var/run/config/") + file);
    // With no files present, generation creates all three, and enabling leaves the inetd line
    // uncommented.
    model["enabled"] = true;
    EXPECT_TRUE(model.generateLegacyConfigs());
    EXPECT_EQ("telauto stream tcp nowait root /sbin/telauto\n", readBoardFile("/var/run/config/inetd.conf"));
    EXPECT_EQ("telauto\t\t\t5000/tcp \t#Added by ZezeDizuze\n", readBoardFile("/var/run/config/services"));
    EXPECT_NE(std::string::npos, readBoardFile("/var/run/config/inet_config").find("auto-dialout=enable\n"));
}

// Within an entry the checks run as: object, carrierName set, its length, readOnly, then the four
// arrays in turn. A duplicate name is reported with the index of its first use.
TEST_F(RadioSettings, BackOffTimerEntriesAreCheckedInOrderWithUniqueCarrierNames) {
    const std::string entry = R"({"carrierName": "X", "readOnly": false, "data": [], "dataReset": [], "sms": [],
                                  "modemReset": []})";
    const auto timers = [&entry](const std::string& third) {
        return R"({"timers": [)" + entry + "," +
               R"({"carrierName": "Y", "readOnly": false, "data": [], "dataReset": [], "sms": [], "modemReset": []},)" +
               third + "]}";
    };
    // One character past the 250-character limit.
    const std::string longName(251, 'n');
    const struct {
        std::string change;
        std::string error;
    } cases[] = {
        {R"({"enabled": "yes", "timers": 1})", "[enabled] must be a boolean"},
        {R"({"timers": {}})", "[timers] must be an array"},
        {timers(R"({"carrierName": "Z", "readOnly": false, "data": [], "dataReset": [], "sms": {}, "modemReset": 1})"),
         "[timers][2]: [sms] must be an array"},
        {timers(R"({"carrierName": "Z", "readOnly": 0, "data": 1})"), "[timers][2]: [readOnly] must be a boolean"},
        {timers(R"({"carrierName": ")" + longName + R"(", "readOnly": false})"),
         "[timers][2]: [carrierName] can be a maximum of 250 characters"},
        {timers(R"({"readOnly": false})"), "[timers][2]: [carrierName] property is not set"},
        {timers(R"("entry")"), "[timers][2]: node is not an object, cannot check [carrierName] property."},
        {timers(R"({"carrierName": "Z", "readOnly": false, "data": [], "dataReset": [], "sms": []})"),
         "[timers][2]: [modemReset] property is not set"},
        {timers(entry), "The carrier name X already exists at index 0"},
        // An invalid later entry is not reached past a duplicate.
        {R"({"timers": [)" + entry + "," + entry + R"(, 5]})", "The carrier name X already exists at index 0"},
        {timers(R"({"carrierName": "x", "readOnly": true, "data": [{}], "dataReset": [1], "sms": ["a"],
                    "modemReset": [null]})"),
         ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.error, refusal<NRV::GWX::BackOffTimers>(parseJson(row.change))) << row.change;
}

// Each row names the verb, the path, the body, the expected code and error text, and the stored
// carrier list afterwards.
TEST_F(RadioSettings, BackOffTimerVerbsProtectReadOnlyEntriesAndStoreOnlyWhatPasses) {
    const std::string entryB2 =
        R"({"carrierName": "Carrier B2", "readOnly": false, "data": [9], "dataReset": [], "sms": [],
            "modemReset": []})";
    enum Verb { GET, PUT, POST, DELETE };
    const struct {
        Verb verb;
        std::string path;
        std::string body;
        int code;
        std::string error;
        // The stored carrier names afterwards, or "" for unchanged.
        std::string carriers;
    } cases[] = {
        {GET, "backOffTimers/timers/9", "", 404, "BackOffTimers [backOffTimers/timers/9] data not found", ""},
        {PUT, "backOffTimers", R"({"enabled": false})", 405, "read only data", ""},
        {PUT, "backOffTimers/timers/0", entryB2, 405, "read only data", ""},
        {PUT, "backOffTimers/timers/2", R"({"carrierName": "Carrier C", "data": [], "dataReset": [], "sms": [],
                                            "modemReset": []})",
         405, "Not allowed to change a read-only property.", ""},
        {PUT, "backOffTimers/timers/2", R"({"carrierName": "Carrier C", "readOnly": true})", 405,
         "Not allowed to change a read-only property.", ""},
        {PUT, "backOffTimers/timers/9", entryB2, 404, "data not found", ""},
        {PUT, "backOffTimers/timers", "[]", 400, "[backOffTimers/timers] is not a back-off timer entry", ""},
        {PUT, "backOffTimers/timers/1/data", R"({"readOnly": false})", 400,
         "[backOffTimers/timers/1/data] is not a back-off timer entry", ""},
        {PUT, "backOffTimers/enabled", R"({"enabled": "no"})", 400, "[enabled] must be a boolean", ""},
        {PUT, "backOffTimers/enabled", "false", 400, "[enabled] must be a boolean", ""},
        // A replacement that fails its check stores nothing.
        {PUT, "backOffTimers/timers/2", R"({"carrierName": "Carrier C", "readOnly": false})", 400,
         "[timers][2]: [data] property is not set", ""},
        {POST, "backOffTimers", "", 404, "data is NULL", ""},
        {POST, "backOffTimers", R"({"carrierName": "D", "readOnly": true})", 405,
         "Not allowed to create a read-only objects.", ""},
        {POST, "backOffTimers",
         R"({"carrierName": "Carrier C", "readOnly": false, "data": [], "dataReset": [], "sms": [],
             "modemReset": []})",
         400, "The carrier name Carrier C already exists at index 2", ""},
        {DELETE, "backOffTimers/timers/9", "", 404, "data is NULL", ""},
        {DELETE, "backOffTimers/timers/0", "", 405, "read only data", ""},
        {DELETE, "backOffTimers", "", 400, "[backOffTimers] is not a back-off timer entry", ""},
        {DELETE, "backOffTimers/timers", "", 400, "[backOffTimers/timers] is not a back-off timer entry", ""},
        {DELETE, "backOffTimers/enabled", "", 400, "[backOffTimers/enabled] is not a back-off timer entry", ""},
        {DELETE, "backOffTimers/timers/1", "", 200, "", "Carrier A,Carrier C"},
    };
    for (const auto& row : cases) {
        // Each row starts from the same settings, so no row sees another's changes.
        store(parseJson(SETTINGS));
        const Json::Value before = stored("backOffTimers");
        NRV::GWX::BackOffTimersController controller;
        // An empty body becomes null, which POST reports as "data is NULL".
        const Json::Value body = row.body.empty() ? Json::Value() : parseJson(row.body);
        const Json::Value request(Json::objectValue);
        const NRV::API::Response* response = nullptr;
        switch (row.verb) {
        case GET: response = &controller.get(UserRole::admin(), row.path, request); break;
        case PUT: response = &controller.edit(UserRole::admin(), row.path, body, request); break;
        case POST: response = &controller.add(UserRole::admin(), row.path, body, request); break;
        case DELETE: response = &controller.remove(UserRole::admin(), row.path, request); break;
        }
        EXPECT_EQ(row.code, response->getCode()) << row.path << " " << row.body;
        // Error text is compared only for refused requests.
        if (row.code != 200) {
            EXPECT_EQ(row.error, response->getErrorText()) << row.path << " " << row.body;
        }
        // An empty expected list means the stored section must equal what it was before the call.
        if (row.carriers.empty()) {
            EXPECT_EQ(before, stored("backOffTimers")) << row.path << " " << row.body;
        } else {
            std::string carriers;
            for (const Json::Value& timer : stored("backOffTimers/timers"))
                carriers += (carriers.empty() ? "" : ",") + timer["carrierName"].asString();
            EXPECT_EQ(row.carriers, carriers);
        }
    }
}

TEST_F(RadioSettings, BackOffTimerChangesThatPass) {
    NRV::GWX::BackOffTimersController controller;
    const Json::Value request(Json::objectValue);
    const auto edit = [&](const std::string& path, const std::string& body) {
        return controller.edit(UserRole::admin(), path, parseJson(body), request).getCode();
    };

    const Json::Value timersBefore = stored("backOffTimers/timers");
    // Changing "enabled" leaves the timer entries untouched.
    EXPECT_EQ(200, edit("backOffTimers/enabled", R"({"enabled": false})"));
    EXPECT_FALSE(stored("backOffTimers/enabled").asBool());
    EXPECT_EQ(timersBefore, stored("backOffTimers/timers"));

    // The entry of the stored carrier name is replaced whole, even by
    // another carrier name.
    const Json::Value renamed = parseJson(
        R"({"carrierName": "Carrier D", "readOnly": false, "data": [7], "dataReset": [8], "sms": [], "modemReset": []})");
    // The whole entry is stored as sent, new carrier name included.
    EXPECT_EQ(200, controller.edit(UserRole::admin(), "backOffTimers/timers/1", renamed, request).getCode());
    EXPECT_EQ(renamed, stored("backOffTimers/timers/1"));

    const Json::Value added = parseJson(
        R"({"carrierName": "Carrier E", "readOnly": false, "data": [], "dataReset": [], "sms": [], "modemReset": []})");
    // A new entry is appended, here at index 3 after the three stored ones.
    EXPECT_EQ(200, controller.add(UserRole::admin(), "backOffTimers", added, request).getCode());
    EXPECT_EQ(added, stored("backOffTimers/timers/3"));
    EXPECT_EQ(4u, stored("backOffTimers/timers").size());
    // A GET can reach a single field inside an entry.
    const NRV::API::Response& read = controller.get(UserRole::admin(), "backOffTimers/timers/3/carrierName", request);
    EXPECT_EQ(200, read.getCode());
    EXPECT_EQ("Carrier E", read.getResult().asString());
}

TEST_F(RadioSettings, BackOffTimerRemovalTakesEveryEntryOfThatCarrier) {
    // Stored data from before the names were checked may repeat a carrier.
    Json::Value settings = parseJson(SETTINGS);
    Json::Value& timers = settings["backOffTimers"]["timers"];
    // Appends a second Carrier B entry at index 3, with a changed data value so it differs from
    // the first.
    timers.append(timers[1]);
    timers[3]["data"][0] = 3;
    store(settings);
    NRV::GWX::BackOffTimersController controller;
    // Removing index 3 takes both Carrier B entries, so removal goes by carrier name and not by
    // the whole entry.
    EXPECT_EQ(200, controller.remove(UserRole::admin(), "backOffTimers/timers/3", Json::Value(Json::objectValue))
                       .getCode());
    std::string carriers;
    for (const Json::Value& timer : stored("backOffTimers/timers")) carriers += timer["carrierName"].asString() + ",";
    EXPECT_EQ("Carrier A,Carrier C,", carriers);
}

}  // namespace
