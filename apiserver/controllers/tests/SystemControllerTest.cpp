// The system controller in process: the live members of its GET, the
// unsaved-changes and apply flags, the radio details it follows, and the PUT
// of modes and of the clock (recorded in the test root).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/radio/SystemRadio.h"
#include "controllers/system/SystemController.h"
#include "core/ConfigurationDatabase.h"

using NRV::Testing::removeBoardPath;
using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::SystemController;
using NRV::GWX::SystemRadio;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// The stored configuration file that store() writes and Database::reload reads.
const char* const CURRENT = "/var/config/db.json";

// Board files live under the test root and save_hwclock is a recording tool. Each test can
// therefore lay out what the controller reads and check what it ran.
class SystemControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clock texts in these tests are UTC whatever the host's zone.
        const char* zone = std::getenv("TZ");
        // Whether TZ was set is kept apart from its text, so TearDown can tell an empty TZ from an
        // unset one and restore either.
        m_zone = zone != nullptr ? zone : "";
        m_hadZone = zone != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Removing /calls clears the records of earlier tests. Removing the fake ifconfig and
        // hcitool means only the test that writes them gets their addresses.
        for (const char* path : {"/calls", "/usr/bin/save_hwclock", "/usr/bin/ifconfig", "/usr/bin/hcitool"})
            removeBoardPath(path);
        NRV::Testing::installRecordingTool("/usr/bin/save_hwclock");
        // Blank lines and padding surround the id, and the answer must trim them to img-2025.03.
        writeBoardFile("/etc/image_id", "\n  img-2025.03  \n");
        writeBoardFile("/proc/uptime", "4242.17 16000.02\n");
        // Only the first line counts: power_cycles answers "7".
        writeBoardFile("/var/config/persist/pwr_cycles", "7\nold\n");
        writeBoardFile("/var/config/persist/total_uptime", "1234567\n");
        // store({}) reloads the shipped system record, so every test starts from the defaults.
        store({});
        // The apply flag is set through a static call, so it is cleared here in case an earlier
        // test left it set.
        SystemController::setApplyInProgress(false);
    }
    void TearDown() override {
        // Puts TZ back as it was and calls tzset so later tests read the host's zone again.
        if (m_hadZone)
            ::setenv("TZ", m_zone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // The stored configuration: a valid device record with `system` merged
    // over it, and the other collections given.
    static void store(const Json::Value& system, const Json::Value& others = Json::Value(Json::objectValue)) {
        std::string shipped;
        // The shipped defaults from the source tree give a complete system record.
        NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", shipped);
        Json::Value configuration = others;
        configuration["system"] = parseJson(shipped)["system"];
        // Merges one level deep: a member given in system replaces the shipped member whole, so a
        // given capabilities replaces every capability.
        for (const std::string& key : system.getMemberNames()) configuration["system"][key] = system[key];
        writeBoardFile(CURRENT, configuration.toStyledString(), 0600);
        ASSERT_TRUE(Database::instance().reload());
        // A reload keeps the unsaved-changes flag: a test of another suite
        // that changed the database must not leave it set for these.
        Database::instance().setModified(false);
    }
    // Reads straight from the database with a null default, so a path that was never stored
    // compares as null.
    static Json::Value stored(const std::string& path) { return Database::instance().get(path, Json::Value()); }

    // Only the session's user and permission are set; the GET answers them back as user and
    // permission.
    static Json::Value sessionOf(const char* user, const char* role) {
        Json::Value request(Json::objectValue);
        request["session"]["user"] = user;
        request["session"]["permission"] = role;
        return request;
    }
    // By default the request is alice's with the user permission, while the role passed is admin.
    const Response& get(const std::string& path, const Json::Value& request = sessionOf("alice", "user")) {
        return controller().get(UserRole::admin(), path, request);
    }
    // Every PUT edits the whole system collection as the admin session.
    const Response& put(const std::string& body) {
        return controller().edit(UserRole::admin(), "system", parseJson(body), sessionOf("admin", "admin"));
    }
    SystemController& controller() {
        // The controller is made on first use, so a test can create it before any configuration is
        // loaded.
        if (!m_controller) m_controller.reset(new SystemController());
        return *m_controller;
    }

    std::unique_ptr<SystemController> m_controller;

private:
    std::string m_zone;
    bool m_hadZone = false;
};

TEST_F(SystemControllerTest, TheAnswerCarriesTheLiveMembers) {
    const Response& answer = get("system");
    ASSERT_EQ(200, answer.getCode()) << compactJson(answer);
    const Json::Value result = answer.getResult();
    EXPECT_EQ("img-2025.03", result["firmwareImageId"].asString());
    EXPECT_EQ("4242.17", result["uptime"].asString());
    EXPECT_EQ("7", result["power_cycles"].asString());
    EXPECT_EQ("1234567", result["total_uptime"].asString());
    EXPECT_EQ("alice", result["user"].asString());
    EXPECT_EQ("user", result["permission"].asString());
    EXPECT_FALSE(result["dbDirty"].asBool());
    // One reading of the clock, split at its blank.
    const std::string dateTime = result["datetime"].asString();
    EXPECT_EQ(dateTime, result["date"].asString() + " " + result["time"].asString());
    // The text has 19 characters in the shape 03/04/2025 05:06:07: a slash at index 2 and a colon
    // at index 13.
    EXPECT_EQ(19u, dateTime.size()) << dateTime;
    EXPECT_EQ('/', dateTime[2]);
    EXPECT_EQ(':', dateTime[13]);
    // Without a radio sending data, the radio's identity is what is known.
    EXPECT_EQ("Unknown", result["radio"]["firmware"].asString());
    EXPECT_EQ("Unknown", result["imsi"].asString());

    // Members below "system" by path; a missing one names its path.
    EXPECT_EQ(Json::Value("4242.17"), get("system/uptime").getResult());
    EXPECT_EQ("Unknown", get("system/radio").getResult()["model"].asString());
    const Response& missing = get("system/nosuch/deeper");
    EXPECT_EQ(404, missing.getCode());
    // The error text begins with a blank before the bracketed path.
    EXPECT_EQ(" [system/nosuch/deeper] data not found", missing.getErrorText());
}

TEST_F(SystemControllerTest, CountersAndUptimeThatCannotBeReadAreUnknown) {
    removeBoardPath("/var/config/persist/pwr_cycles");
    // An empty counter file answers "unknown" just as a missing one does. A missing image id gives
    // an empty text instead.
    writeBoardFile("/var/config/persist/total_uptime", "");
    removeBoardPath("/proc/uptime");
    removeBoardPath("/etc/image_id");
    const Response& answer = get("system");
    ASSERT_EQ(200, answer.getCode());
    EXPECT_EQ("unknown", answer.getResult()["power_cycles"].asString());
    EXPECT_EQ("unknown", answer.getResult()["total_uptime"].asString());
    EXPECT_EQ("unknown", answer.getResult()["uptime"].asString());
    EXPECT_EQ("", answer.getResult()["firmwareImageId"].asString());
}

TEST_F(SystemControllerTest, TheHardwareVersionChoosesTheTitle) {
    struct Case {
        const char* hardwareVersion;
        const char* title;
    };
    const Case cases[] = {
        {"GWX7-1.0", "Zentra&trade; Praxilon Vyra"},
        {"BRSGW-0.2", "Zentra&trade; Praxilon Brisal"},
        {"BRSAP-0.2", "Zentra&trade; Praxilon Brisal AP"},
        {"XGWX-1", "Stored name"},
        {"", "Stored name"},
    };
    // Only a version that begins with one of the known forms gets a fixed title. XGWX-1 holds GWX
    // only later and, like an empty version, keeps the stored defaultDeviceName.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardwareVersion);
        Json::Value record(Json::objectValue);
        record["hardwareVersion"] = c.hardwareVersion;
        record["defaultDeviceName"] = "Stored name";
        // Each case stores its own record, so the title never carries over from the case before.
        store(record);
        EXPECT_EQ(c.title, get("system").getResult()["defaultDeviceName"].asString());
    }
}

TEST_F(SystemControllerTest, WifiAndBluetoothAddressesOnlyWhileEnabled) {
    // The fake ifconfig prints an HWaddr line for whatever interface it is asked about, and the
    // fake hcitool lists one device.
    writeBoardFile("/usr/bin/ifconfig",
                   "#!/bin/sh\necho \"$1      Link encap:Ethernet  HWaddr 02:11:22:33:44:55\"\n", 0755);
    writeBoardFile("/usr/bin/hcitool", "#!/bin/sh\nprintf 'Devices:\\n\\thci0\\t0A:0B:0C:0D:0E:0F\\n'\n", 0755);
    struct Case {
        const char* settings;
        const char* wifi;
        const char* bluetooth;
    };
    const Case cases[] = {
        {R"({"wifi": {"client": {"enabled": false}}, "bluetooth": {"enabled": false}})", "stored-w", "stored-b"},
        {R"({"wifi": {"client": {"enabled": true}}, "bluetooth": {"enabled": true}})", "02:11:22:33:44:55",
         "0A:0B:0C:0D:0E:0F"},
        {R"({"wifi": {"client": {"enabled": "true"}}, "bluetooth": {"enabled": true, "mac": "AA:AA:AA:AA:AA:AA"}})",
         "stored-w", "AA:AA:AA:AA:AA:AA"},
    };
    // The tool addresses replace the stored ones only when the setting is the boolean true. The
    // text "true" keeps the stored Wi-Fi address, and a mac in the Bluetooth settings wins over
    // the tool's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        store(parseJson(R"({"macWifi": "stored-w", "macBluetooth": "stored-b"})"), parseJson(c.settings));
        const Json::Value result = get("system").getResult();
        EXPECT_EQ(c.wifi, result["macWifi"].asString());
        EXPECT_EQ(c.bluetooth, result["macBluetooth"].asString());
    }
    // No address from the tool: all zeros.
    writeBoardFile("/usr/bin/ifconfig", "#!/bin/sh\necho \"wlan0: error fetching interface information\"\n", 0755);
    store(Json::Value(Json::objectValue), parseJson(R"({"wifi": {"client": {"enabled": true}}})"));
    // Wi-Fi is enabled yet the tool prints no HWaddr, so the answer is all zeros rather than the
    // stored address.
    EXPECT_EQ("00:00:00:00:00:00", get("system").getResult()["macWifi"].asString());
}

TEST_F(SystemControllerTest, UnsavedChangesAskForARestartAndTheApplyFlagIsReported) {
    // restartNeeded starts false, so the change below is what turns it true.
    store(parseJson(R"({"restartNeeded": false})"));
    EXPECT_EQ(Json::Value(false), get("system/dbDirty").getResult());
    EXPECT_FALSE(stored("system/restartNeeded").asBool());

    // Any change through the database sets the unsaved-changes flag. A GET of dbDirty then answers
    // true and also stores restartNeeded as true.
    ASSERT_TRUE(Database::instance().update("system/deviceName", Json::Value(), Json::Value("changed")));
    const Response& dirty = get("system/dbDirty");
    EXPECT_EQ(200, dirty.getCode());
    EXPECT_EQ(Json::Value(true), dirty.getResult());
    EXPECT_TRUE(stored("system/restartNeeded").asBool());
    EXPECT_TRUE(get("system").getResult()["restartNeeded"].asBool());

    EXPECT_EQ(Json::Value(false), get("system/applyInProgress").getResult());
    // The flag is set through a static call and read back on each GET.
    SystemController::setApplyInProgress(true);
    EXPECT_EQ(Json::Value(true), get("system/applyInProgress").getResult());
    SystemController::setApplyInProgress(false);
    EXPECT_EQ(Json::Value(false), get("system/applyInProgress").getResult());
}

TEST_F(SystemControllerTest, RadioDataReplacesTheDetailsButNotAnUnusableIdentity) {
    store(parseJson(R"({"imei": "350000000000001", "productId": "NRV-TZH1-868"})"));
    EXPECT_EQ("350000000000001", get("system").getResult()["imei"].asString());
    // Before any radio data, the IMEI is the stored one and the code is taken out of productId:
    // TZH1 from NRV-TZH1-868.
    EXPECT_EQ("TZH1", get("system/radio/code").getResult().asString());

    struct Case {
        const char* data;
        const char* imei;
        const char* imsi;
    };
    const Case cases[] = {
        {R"({"firmware": "1.2", "type": "LTE", "imei": "350000000000002", "imsi": "262010000000001"})",
         "350000000000002", "262010000000001"},
        {R"({"type": "LTE", "imei": "Unavailable", "imsi": "Unavailable"})", "350000000000002", "Unavailable"},
        {R"({"type": "LTE", "imei": "", "imsi": ""})", "350000000000002", ""},
        {R"({"type": "CDMA", "imei": "350000000000003", "meid": "A0000000000001"})", "A0000000000001", ""},
        {R"("not an object")", "A0000000000001", ""},
    };
    // The cases run in order against one SystemRadio, so each starts from what the case before
    // published. An "Unavailable" or empty imei keeps the last known IMEI, while imsi takes the
    // new text. A CDMA radio answers its meid as imei. Data that is no object changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        SystemRadio::instance().publishStatic(parseJson(c.data));
        const Json::Value result = get("system").getResult();
        EXPECT_EQ(c.imei, result["imei"].asString());
        EXPECT_EQ(c.imsi, result["imsi"].asString());
    }
    // Every detail comes from the latest data; what it lacks is null.
    SystemRadio::instance().publishStatic(parseJson(R"({"model": "EG25", "type": "LTE"})"));
    EXPECT_EQ(parseJson(R"({"firmware": null, "firmwareBuild": null, "carrier": null, "model": "EG25",
                            "code": null, "type": "LTE"})"),
              get("system/radio").getResult());
}

TEST_F(SystemControllerTest, AControllerMadeBeforeTheConfigurationLoadsAnswersTheStoredRadioIdentity) {
    // As at start-up: the controllers come first, then the configuration.
    writeBoardFile(CURRENT, "{}", 0600);
    // The order is an empty configuration, then the controller, then the real record.
    ASSERT_TRUE(Database::instance().reload());
    controller();
    store(parseJson(R"({"imei": "350000000000001", "productId": "NRV-TZH1-868"})"));
    const Json::Value result = get("system").getResult();
    // The identity stored after the controller was made is what it answers.
    EXPECT_EQ("350000000000001", result["imei"].asString());
    EXPECT_EQ("TZH1", result["radio"]["code"].asString());
    // Once the radio has spoken, its data counts.
    SystemRadio::instance().publishStatic(parseJson(R"({"type": "LTE", "imei": "Unavailable", "code": "W9K3"})"));
    // A newly stored IMEI is not taken once the radio has published. The answer keeps the IMEI
    // known before the radio's "Unavailable", and the code is the radio's.
    store(parseJson(R"({"imei": "350000000000009", "productId": "NRV-TZH1-868"})"));
    EXPECT_EQ("350000000000001", get("system").getResult()["imei"].asString());
    EXPECT_EQ("W9K3", get("system/radio/code").getResult().asString());
}

TEST_F(SystemControllerTest, ModesSetTheLanToIpv4AndNeedThePppCapabilityForPassThrough) {
    struct Case {
        bool cellPpp;
        const char* body;
        int code;
        const char* error;
        const char* ipMode;  // the LAN's afterwards
        const char* mode;    // stored afterwards
    };
    const char* const REFUSED =
        "The [PPP-IP PASSTHROUGH] and [SERIAL-MODEM PASSTHROUGH] modes are not supported by this modem model";
    const Case cases[] = {
        {false, R"({"mode": "ROUTER"})", 200, "", "IPv4", "ROUTER"},
        {false, R"({"mode": "SERIAL-MODEM PASSTHROUGH"})", 400, REFUSED, "IPv4", "ROUTER"},
        {false, R"({"mode": "PPP-IP PASSTHROUGH"})", 400, REFUSED, "IPv6", "ROUTER"},
        {true, R"({"mode": "PPP-IP PASSTHROUGH"})", 200, "", "IPv6", "PPP-IP PASSTHROUGH"},
        {true, R"({"mode": "SERIAL-MODEM PASSTHROUGH"})", 200, "", "IPv4", "SERIAL-MODEM PASSTHROUGH"},
        {true, R"({"mode": "router"})", 400, "[mode] must be ROUTER, PPP-IP PASSTHROUGH, or SERIAL-MODEM PASSTHROUGH",
         "IPv4", "ROUTER"},
        {true, R"({"mode": 2})", 400, nullptr, "IPv4", "ROUTER"},
    };
    // Both passthrough modes need capabilities.cellPpp, mode names must match in capitals, and a
    // refused PUT keeps the stored mode ROUTER. Afterwards the LAN's ipMode is IPv6 only where
    // PPP-IP PASSTHROUGH was asked for, and its address is kept in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Json::Value record(Json::objectValue);
        // A full capability record, varied per case only in cellPpp.
        record["capabilities"] = parseJson(R"({"wifi": false, "externalSerialPort": false, "cell": true,
            "cellWwan": false, "gps": false, "lora": true, "gpio": false, "rs232": false, "rs422": false,
            "rs485": false, "serial": false, "battery": false, "nodeRed": false, "ethSwitch": false,
            "docker": false, "tpm": false})");
        record["capabilities"]["cellPpp"] = c.cellPpp;
        // The LAN starts at IPv6 in every case so that a change to IPv4 shows.
        store(record, parseJson(R"({"lan": {"ipMode": "IPv6", "ip": "192.168.2.1", "mask": "255.255.255.0",
                                         "publicIpMask": "255.255.255.0", "ipv6": {}}})"));
        const Response& answer = put(c.body);
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        // A null error means the text is not checked.
        if (c.error != nullptr) {
            EXPECT_EQ(c.error, c.code == 200 ? std::string() : answer.getErrorText());
        }
        EXPECT_EQ(c.ipMode, stored("lan/ipMode").asString());
        EXPECT_EQ("192.168.2.1", stored("lan/ip").asString());
        EXPECT_EQ(c.mode, stored("system/mode").asString());
    }
}

TEST_F(SystemControllerTest, DateAndTimeSetTheClockThenSaveItToTheHardwareClock) {
    // 03/04/2025 05:06:07 UTC is 1741064767.
    struct Case {
        const char* body;
        int code;
        const char* error;
        const char* clock;  // the recorded stamp; "" when the clock was not set
        bool saved;         // save_hwclock ran
        const char* storedDateTime;
    };
    const Case cases[] = {
        {R"({"date": "03/04/2025", "time": "05:06:07"})", 200, "", "1741064767", true, "01/01/2024 00:00:00"},
        {R"({"datetime": "03/04/2025 05:06:07"})", 200, "", "1741064767", true, "03/04/2025 05:06:07"},
        {R"({"datetime": "3/4/2025 5:6:7", "date": "01/01/2030"})", 200, "", "1741064767", true, "3/4/2025 5:6:7"},
        // Before the epoch: nothing to set, and no error.
        {R"({"datetime": "01/01/1960 00:00:00"})", 200, "", "", true, "01/01/1960 00:00:00"},
        {R"({"datetime": "03/04/2025 05:06"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"datetime": "03/04/2025"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"datetime": 20250304})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"date": "03/04"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"date": "13/04/2025"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"date": "03/04/2025", "time": "5:6"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"time": "25:00:00"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        {R"({"date": "aa/04/2025"})", 500, "Invalid datetime.\n", "", false, "01/01/2024 00:00:00"},
        // The clock is set before the record is changed, and stays set.
        {R"({"date": "03/04/2025", "time": "05:06:07", "nosuch": 1})", 400, "[nosuch] property is not set",
         "1741064767", true, "01/01/2024 00:00:00"},
    };
    // Each case starts from the shipped record, whose datetime is 01/01/2024 00:00:00. The first
    // field is the month, so 13/04/2025 fails, and 03/04/2025 05:06:07 is 4 March 2025, 1741064767
    // seconds. datetime is stored as given and wins over date, while date and time alone set the
    // clock but leave the stored datetime. A date before the epoch sets no clock, yet it still
    // saves and answers 200. A malformed text answers 500 with neither a set nor a save. An
    // unknown member answers 400 only after the clock was set and saved.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // SetUp clears the recorded calls and the stored record between cases.
        SetUp();
        const Response& answer = put(c.body);
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        EXPECT_EQ(c.error, c.code == 200 ? std::string() : answer.getErrorText());
        // The recording tool keeps each stamp on its own line, and the save_hwclock call records
        // as a single empty line.
        EXPECT_EQ(std::string(c.clock).empty() ? "" : std::string(c.clock) + "\n", recordedCalls("clock"));
        EXPECT_EQ(c.saved ? "\n" : "", recordedCalls("save_hwclock"));
        EXPECT_EQ(c.storedDateTime, stored("system/datetime").asString());
        // The date and time members only set the clock.
        EXPECT_TRUE(stored("system/date").isNull());
        EXPECT_TRUE(stored("system/time").isNull());
    }
}

TEST_F(SystemControllerTest, ATimeAloneKeepsTodaysDate) {
    ASSERT_EQ(200, put(R"({"time": "05:06:07"})").getCode());
    const std::string recorded = recordedCalls("clock");
    // The recorded stamp is read back in UTC, the zone SetUp chose. Only the time of day is
    // checked, since the date is whatever today is.
    const std::time_t stamp = static_cast<std::time_t>(std::stoll(recorded));
    std::tm set{};
    ::gmtime_r(&stamp, &set);
    EXPECT_EQ(5, set.tm_hour);
    EXPECT_EQ(6, set.tm_min);
    EXPECT_EQ(7, set.tm_sec);
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
}

TEST_F(SystemControllerTest, AClockThatCannotBeSetIsAnErrorAndNotSaved) {
    // Directories made at the clock's record path in the test root make setting the clock fail.
    NRV::Paths::makeDirectories(NRV::Paths::root() + "/calls/clock.log");
    const Response& answer = put(R"({"datetime": "03/04/2025 05:06:07"})");
    EXPECT_EQ(500, answer.getCode());
    EXPECT_EQ("set date/time failed", answer.getErrorText());
    // The failed set stops before the save and before the record changes.
    EXPECT_EQ("", recordedCalls("save_hwclock"));
    EXPECT_EQ("01/01/2024 00:00:00", stored("system/datetime").asString());
}

TEST_F(SystemControllerTest, SettingsMustExistKeepTheirTypesAndPassTheChecks) {
    struct Case {
        const char* body;
        int code;
        const char* error;
    };
    const Case cases[] = {
        {R"({"deviceName": "Yard 4", "capabilities": {"gps": true}})", 200, ""},
        {R"({"deviceName": "Yard 4", "nosuch": true})", 400, "[nosuch] property is not set"},
        {R"({"loraFpgaVersion": "x"})", 400, "[loraFpgaVersion] value type mismatch [INT] to [STRING]"},
        {R"({"capabilities": {"gps": "yes"}})", 400, "[gps] value type mismatch [BOOL] to [STRING]"},
        {R"({"deviceName": "Yard 4", "uuid": 3})", 400, nullptr},
        {R"([1, 2])", 400, nullptr},
    };
    // Members must already exist in the stored record and keep their stored type. A type mismatch
    // is named by its own key, gps rather than capabilities/gps. A nested member can be set alone.
    // Any refused PUT, an array body included, leaves the stored record as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        store(Json::Value(Json::objectValue));
        const Json::Value before = stored("system");
        const Response& answer = put(c.body);
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        if (c.code == 200) {
            EXPECT_EQ("Yard 4", stored("system/deviceName").asString());
            EXPECT_TRUE(stored("system/capabilities/gps").asBool());
            continue;
        }
        if (c.error != nullptr) {
            EXPECT_EQ(c.error, answer.getErrorText());
        }
        EXPECT_EQ(before, stored("system"));
    }
}

}  // namespace
