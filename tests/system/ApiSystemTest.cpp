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
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using namespace NRV::Testing;

namespace {

const char* const REMOTE = "127.0.0.2";
const char* const PASSWORD = "Gw-pass:word1";

std::string md5Crypt(const std::string& password) {
    std::string hash;
    NRV::System::runShell("printf '%s\\n' " + NRV::System::shellQuote(password) + " | openssl passwd -1 -stdin", hash);
    return hash.substr(0, hash.find('\n'));
}

class ApiSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // apiserver inherits the zone, so the clock texts below are UTC.
        ::setenv("TZ", "UTC", 1);
        Json::Value configuration(Json::objectValue);
        Json::Value admin(Json::objectValue);
        admin["name"] = "admin";
        admin["permission"] = "admin";
        admin["password"] = md5Crypt(PASSWORD);
        configuration["users"].append(admin);
        configuration["lan"]["ipMode"] = "IPv6";
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/var/run/config/device_info.json",
                       R"({"deviceId": "00000001", "productId": "NRV-L4E1", "hardwareVersion": "BRSAP-L4E1-1.0"})");
        ASSERT_TRUE(rig.start()) << rig.apiserver()->output();

        HttpRequest login;
        login.method = "POST";
        login.url = rig.url("/api/login");
        login.sourceAddress = REMOTE;
        login.body = std::string(R"({"username":"admin","password":")") + PASSWORD + "\"}";
        login.headers = {"Content-Type: application/json"};
        const ApiReply answer = apiRequest(login);
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        const std::string cookie = answer.reply.headers.at("set-cookie");
        m_cookie = "Cookie: " + cookie.substr(0, cookie.find(';'));
    }

    Json::Value send(const std::string& method, const std::string& path, const std::string& body = "") {
        HttpRequest request;
        request.method = method;
        request.url = rig.url(path);
        request.body = body;
        request.sourceAddress = REMOTE;
        request.headers = {m_cookie};
        if (!body.empty()) request.headers.push_back("Content-Type: application/json");
        return apiRequest(request).envelope;
    }

    ApiServerRig rig;

private:
    std::string m_cookie;
};

TEST_F(ApiSystem, TheRecordCarriesTheDevicesLiveFacts) {
    const Json::Value system = send("GET", "/api/system")["result"];
    EXPECT_EQ("GWX", system["platform"].asString());
    EXPECT_EQ("nrv-gw-0000000000", system["firmwareImageId"].asString());
    EXPECT_EQ("4242.17", system["uptime"].asString());
    EXPECT_EQ("7", system["power_cycles"].asString());
    EXPECT_EQ("1234567", system["total_uptime"].asString());
    EXPECT_EQ("Zentra&trade; Praxilon Brisal AP", system["defaultDeviceName"].asString());
    EXPECT_EQ("admin", system["user"].asString());
    EXPECT_EQ("admin", system["permission"].asString());
    EXPECT_EQ("L4E1", system["radio"]["code"].asString());
    EXPECT_EQ("00000001", system["deviceId"].asString());
    EXPECT_FALSE(system["dbDirty"].asBool());

    // Counters the board has not written read as unknown.
    for (const char* counter : {"/var/config/persist/pwr_cycles", "/var/config/persist/total_uptime"})
        ::unlink(NRV::Paths::map(counter).c_str());
    const Json::Value later = send("GET", "/api/system")["result"];
    EXPECT_EQ("unknown", later["power_cycles"].asString());
    EXPECT_EQ("unknown", later["total_uptime"].asString());
    EXPECT_EQ(Json::Value("4242.17"), send("GET", "/api/system/uptime")["result"]);
    const Json::Value missing = send("GET", "/api/system/nosuch");
    EXPECT_EQ(404, missing["code"].asInt());
    EXPECT_EQ(" [system/nosuch] data not found", missing["error"].asString());
    EXPECT_EQ(Json::Value(false), send("GET", "/api/system/applyInProgress")["result"]);
}

TEST_F(ApiSystem, ModesAreStoredAndTheChangeWaitsForARestart) {
    EXPECT_EQ(Json::Value(false), send("GET", "/api/system/dbDirty")["result"]);
    const Json::Value refused = send("PUT", "/api/system", R"({"mode": "SERIAL-MODEM PASSTHROUGH"})");
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("The [PPP-IP PASSTHROUGH] and [SERIAL-MODEM PASSTHROUGH] modes are not supported by this modem model",
              refused["error"].asString());
    // The LAN leaves IPv6 even so.
    EXPECT_EQ("IPv4", send("GET", "/api/lan/ipMode")["result"].asString());

    EXPECT_EQ(200, send("PUT", "/api/system", R"({"mode": "ROUTER", "deviceName": "Yard 4"})")["code"].asInt());
    EXPECT_EQ("Yard 4", send("GET", "/api/system/deviceName")["result"].asString());
    EXPECT_EQ(Json::Value(true), send("GET", "/api/system/dbDirty")["result"]);
    EXPECT_TRUE(send("GET", "/api/system")["result"]["restartNeeded"].asBool());
}

TEST_F(ApiSystem, DateAndTimeSetTheClockBeforeTheHardwareClockIsSaved) {
    const Json::Value set = send("PUT", "/api/system", R"({"date": "03/04/2025", "time": "05:06:07"})");
    EXPECT_EQ(200, set["code"].asInt()) << set.toStyledString();
    // 03/04/2025 05:06:07 UTC; the hardware-clock tool found it already set.
    EXPECT_EQ("1741064767\n", recordedCalls("clock"));
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
    EXPECT_EQ("1741064767\n", readBoardFile("/calls/hwclock"));

    const Json::Value bad = send("PUT", "/api/system", R"({"datetime": "03/04/2025 05:06"})");
    EXPECT_EQ(500, bad["code"].asInt());
    EXPECT_EQ("Invalid datetime.\n", bad["error"].asString());
    EXPECT_EQ("1741064767\n", recordedCalls("clock"));
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
}

}  // namespace
