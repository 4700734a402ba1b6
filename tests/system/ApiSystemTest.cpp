// The device record through the web server, as a logged-in administrator
// sees it: the live members from the root's device facts, the unsaved-changes
// and apply flags, and the PUT of modes and of the clock, whose stamp the
// root records before the hardware-clock tool copies it.
#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiSystemCases {

using namespace NRV::Testing;

const char* const REMOTE = "127.0.0.2";
const char* const PASSWORD = "Gw-pass:word1";

class ApiSystem : public LoggedInApi {
protected:
    ApiSystem() : LoggedInApi(settings()) {}

    // Its own administrator and a LAN on IPv6, without the seeding script.
    void prepareRoot() override {
        // apiserver inherits the zone, so the clock texts below are UTC.
        ::setenv("TZ", "UTC", 1);
        Json::Value configuration(Json::objectValue);
        Json::Value admin(Json::objectValue);
        admin["name"] = "admin";
        admin["permission"] = "admin";
        admin["password"] = NRV::Testing::passwordHash(PASSWORD);
        configuration["users"].append(admin);
        configuration["lan"]["ipMode"] = "IPv6";
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/var/run/config/device_info.json",
                       R"({"deviceId": "00000001", "productId": "NRV-KXD2", "hardwareVersion": "BRSAP-1.0"})");
    }

    static Settings settings() {
        Settings settings;
        settings.remote = REMOTE;
        settings.password = PASSWORD;
        return settings;
    }

    // The answer envelope of a request to /api/<path>.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
};

TEST_F(ApiSystem, TheRecordCarriesTheDevicesLiveFacts) {
    const Json::Value system = envelope("GET", "system")["result"];
    EXPECT_EQ("GWX", system["platform"].asString());
    EXPECT_EQ("nrv-gw-0000000000", system["firmwareImageId"].asString());
    EXPECT_EQ("4242.17", system["uptime"].asString());
    EXPECT_EQ("7", system["power_cycles"].asString());
    EXPECT_EQ("1234567", system["total_uptime"].asString());
    EXPECT_EQ("Zentra&trade; Praxilon Brisal AP", system["defaultDeviceName"].asString());
    EXPECT_EQ("admin", system["user"].asString());
    EXPECT_EQ("admin", system["permission"].asString());
    EXPECT_EQ("KXD2", system["radio"]["code"].asString());
    EXPECT_EQ("00000001", system["deviceId"].asString());
    EXPECT_FALSE(system["dbDirty"].asBool());

    // Counters the board has not written read as unknown.
    for (const char* counter : {"/var/config/persist/pwr_cycles", "/var/config/persist/total_uptime"})
        ::unlink(NRV::Paths::map(counter).c_str());
    const Json::Value later = envelope("GET", "system")["result"];
    EXPECT_EQ("unknown", later["power_cycles"].asString());
    EXPECT_EQ("unknown", later["total_uptime"].asString());
    EXPECT_EQ(Json::Value("4242.17"), envelope("GET", "system/uptime")["result"]);
    const Json::Value missing = envelope("GET", "system/nosuch");
    EXPECT_EQ(404, missing["code"].asInt());
    EXPECT_EQ(" [system/nosuch] data not found", missing["error"].asString());
    EXPECT_EQ(Json::Value(false), envelope("GET", "system/applyInProgress")["result"]);
}

TEST_F(ApiSystem, ModesAreStoredAndTheChangeWaitsForARestart) {
    EXPECT_EQ(Json::Value(false), envelope("GET", "system/dbDirty")["result"]);
    const Json::Value refused = envelope("PUT", "system", R"({"mode": "SERIAL-MODEM PASSTHROUGH"})");
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("The [PPP-IP PASSTHROUGH] and [SERIAL-MODEM PASSTHROUGH] modes are not supported by this modem model",
              refused["error"].asString());
    // The LAN leaves IPv6 even so.
    EXPECT_EQ("IPv4", envelope("GET", "lan/ipMode")["result"].asString());

    EXPECT_EQ(200, envelope("PUT", "system", R"({"mode": "ROUTER", "deviceName": "Yard 4"})")["code"].asInt());
    EXPECT_EQ("Yard 4", envelope("GET", "system/deviceName")["result"].asString());
    EXPECT_EQ(Json::Value(true), envelope("GET", "system/dbDirty")["result"]);
    EXPECT_TRUE(envelope("GET", "system")["result"]["restartNeeded"].asBool());
}

TEST_F(ApiSystem, DateAndTimeSetTheClockBeforeTheHardwareClockIsSaved) {
    const Json::Value set = envelope("PUT", "system", R"({"date": "03/04/2025", "time": "05:06:07"})");
    EXPECT_EQ(200, set["code"].asInt()) << set.toStyledString();
    // 03/04/2025 05:06:07 UTC; the hardware-clock tool found it already set.
    EXPECT_EQ("1741064767\n", recordedCalls("clock"));
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
    EXPECT_EQ("1741064767\n", readBoardFile("/calls/hwclock"));

    const Json::Value bad = envelope("PUT", "system", R"({"datetime": "03/04/2025 05:06"})");
    EXPECT_EQ(500, bad["code"].asInt());
    EXPECT_EQ("Invalid datetime.\n", bad["error"].asString());
    EXPECT_EQ("1741064767\n", recordedCalls("clock"));
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
}

}  // namespace ApiSystemCases
}  // namespace
