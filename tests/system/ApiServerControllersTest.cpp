// The real apiserver with the shipped controllers manifest and role files:
// every entry point is served by its controller over the configuration.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiServerControllersCases {

using namespace NRV::Testing;

// The board's stored layer. Its lldp values and single route differ from DEFAULTS, so every answer
// shows which layer it came from.
const char* const STORED = R"({
    "lldp": {"enabled": false, "sysName": "gw", "sysDescr": "edge", "txInterval": 90, "txHold": 4},
    "routes": [{"name": "a", "ip": "10.1.0.0", "mask": 16, "gateway": "10.0.0.254"}]
})";
// The shipped default layer; the "?default=true" requests read and restore this one.
const char* const DEFAULTS = R"({
    "lldp": {"enabled": false, "sysName": "gateway", "sysDescr": "LoRaWAN gateway", "txInterval": 30, "txHold": 4},
    "routes": []
})";

// The layer with the shipped device record, which the start-up checks.
std::string withDeviceRecord(const char* layer, const std::string& hostName) {
    // Copies the "system" record from the shipped default file into the layer and sets its host
    // name. STORED gets "gw" and DEFAULTS gets an empty name.
    Json::Value document = parseJsonBody(layer);
    std::string shipped;
    NRV::System::readFile(sourceFile("apiserver/defaults/db_default.json"), shipped);
    document["system"] = parseJsonBody(shipped)["system"];
    document["system"]["deviceHostname"] = hostName;
    return document.toStyledString();
}

class ApiServerControllers : public ::testing::Test {
protected:
    // Both layers have to be on the board before the server starts, because its start-up checks
    // the device record.
    void SetUp() override {
        writeBoardFile("/var/config/db.json", withDeviceRecord(STORED, "gw"), 0600);
        writeBoardFile("/etc/db_default.json", withDeviceRecord(DEFAULTS, ""));
        ASSERT_TRUE(rig.start());
    }

    // Requests go through the server's local socket, without a web server or a login.
    Json::Value send(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, path, body).envelope;
    }

    ApiServerRig rig;
};

TEST_F(ApiServerControllers, ManifestControllersServeTheConfiguration) {
    EXPECT_EQ(parseJsonBody(STORED)["lldp"], send("GET", "/api/lldp")["result"]);
    EXPECT_EQ(404, send("GET", "/api/nosuch")["code"].asInt());

    // The PUT changes only txInterval; the GET that follows reads the new value back member by
    // member.
    EXPECT_EQ(200, send("PUT", "/api/lldp", R"({"txInterval": 1400})")["code"].asInt());
    EXPECT_EQ(1400, send("GET", "/api/lldp/txInterval")["result"].asInt());
    // The model's type check holds.
    EXPECT_EQ(400, send("PUT", "/api/lldp", R"({"txInterval": "big"})")["code"].asInt());

    // POST adds a route under its name; an empty "ip" is accepted.
    EXPECT_EQ(200, send("POST", "/api/routes", R"({"name": "b", "ip": "", "mask": 24, "gateway": "10.0.0.253"})")["code"].asInt());
    EXPECT_EQ("10.0.0.253", send("GET", "/api/routes/b")["result"]["gateway"].asString());
    // A second POST with a name that already exists is refused with 405.
    EXPECT_EQ(405, send("POST", "/api/routes", R"({"name": "b", "ip": "", "mask": 24, "gateway": "10.0.0.1"})")["code"].asInt());
}

TEST_F(ApiServerControllers, DefaultsAreAnsweredAndRestoredOnRequest) {
    EXPECT_EQ(parseJsonBody(DEFAULTS)["lldp"], send("GET", "/api/lldp?default=true")["result"]);
    // A PUT to the default path with an empty body restores the whole lldp object, which the next
    // plain GET shows.
    EXPECT_EQ(200, send("PUT", "/api/lldp?default=true", "{}")["code"].asInt());
    EXPECT_EQ(parseJsonBody(DEFAULTS)["lldp"], send("GET", "/api/lldp")["result"]);

    EXPECT_EQ(200, send("PUT", "/api/routes?default=true", "{}")["code"].asInt());
    // Restoring the routes gives back the default empty array.
    EXPECT_EQ(Json::Value(Json::arrayValue), send("GET", "/api/routes")["result"]);
}

}  // namespace ApiServerControllersCases
}  // namespace
