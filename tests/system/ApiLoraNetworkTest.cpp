// The network server's settings through lighttpd and apiserver, logged in:
// whitelisted devices by DevEUI, the model's refusals, the LoRa cards'
// bands (board I/O tool stand-in) and the migration of older settings.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiLoraNetworkCases {

using TestJson::compact;
using namespace NRV::Testing;

// The stored configuration file. The migration fixtures rewrite it before the server starts, and
// the tests read it back afterwards to see what the start left in it.
const char* const CURRENT = "/var/config/db.json";
// A distinctive key value. The whitelist test searches the log for it and expects to find nothing,
// yet expects GET to return it unchanged.
const char* const APP_KEY = "0fabf4db4fc9e28984e52b5d08b5f9df";

// Parses a board file's text with the same parser used for reply bodies, so stored files and API
// results compare as Json::Value.
Json::Value readJson(const std::string& boardPath) { return parseJsonBody(readBoardFile(boardPath)); }

class ApiLoraNetwork : public LoggedInApi {
protected:
    // Every test of this fixture runs the apiserver with the extra arguments from debugLogging().
    // The whitelist test relies on this when it looks for the controller's PUT entry in the log.
    ApiLoraNetwork() : LoggedInApi(debugLogging()) {}

    static Settings debugLogging() {
        Settings settings;
        settings.rig.extraApiArguments = {"-p", "50"};
        return settings;
    }

    // The base root is prepared first, and then the two product-id files are written.
    // TheCardsDecideTheBandsAndChannelPlan reads its 2400 and 915 bands from these two files.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        writeBoardFile("/sys/devices/platform/nrv-io/lora/product-id", "NRV-LORA-2G4\n");
        writeBoardFile("/sys/devices/platform/nrv-io/lora-2/product-id", "NRV-LORA-915\n");
    }

    // The DevEUI is stored exactly as the caller writes it. This lets the tests mix dashed, colon,
    // upper-case and plain forms of the same EUI.
    Json::Value device(const std::string& deveui, const std::string& deviceClass) {
        Json::Value value;
        value["deveui"] = deveui;
        value["appeui"] = "00999999a0000000";
        value["appkey"] = APP_KEY;
        value["class"] = deviceClass;
        return value;
    }

    void expectFailure(const ApiReply& answer, int code, const std::string& text) {
        EXPECT_EQ(code, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(text, answer.envelope["error"].asString());
    }
};

// The whole whitelist is replaced with one PUT. The tests then check that both devices can be
// reached by a normalized DevEUI as well as by their index.
TEST_F(ApiLoraNetwork, WhitelistedDevicesAreReachedByTheirDevEui) {
    Json::Value whitelist;
    whitelist["enabled"] = true;
    whitelist["devices"].append(device("00-80-00-00-0A-00-00-01", "A"));
    whitelist["devices"].append(device("0080000000000002", "C"));
    ASSERT_EQ(200, send("PUT", "loraNetwork/whitelist", compact(whitelist)).reply.status);

    // Any letter case, with or without "-"; an index still works.
    for (const char* key : {"008000000a000001", "00-80-00-00-0a-00-00-01", "008000000A000001"}) {
        const ApiReply answer = send("GET", std::string("loraNetwork/whitelist/devices/") + key);
        EXPECT_EQ(200, answer.reply.status) << key;
        EXPECT_EQ("A", answer.envelope["result"]["class"].asString()) << key;
    }
    EXPECT_EQ("C", send("GET", "loraNetwork/whitelist/devices/1").envelope["result"]["class"].asString());
    // A field below a device is not a reachable path, even though the device itself is found by
    // that DevEUI.
    expectFailure(send("GET", "loraNetwork/whitelist/devices/0080000000000002/class"), 404,
                  "LoraNetwork [loraNetwork/whitelist/devices/0080000000000002/class] data not found");
    // Eight characters are a path element, not a DevEUI.
    expectFailure(send("GET", "loraNetwork/whitelist/devices/00800000"), 404,
                  "LoraNetwork [loraNetwork/whitelist/devices/00800000] data not found");

    // Changing the device by its DevEUI and reading it back by index 1 shows that both forms reach
    // the same entry.
    ASSERT_EQ(200, send("PUT", "loraNetwork/whitelist/devices/0080000000000002", R"({"class":"B"})").reply.status);
    EXPECT_EQ("B", send("GET", "loraNetwork/whitelist/devices/1").envelope["result"]["class"].asString());
    // The error names the DevEUI with its dashes removed, so "00-80-00-00-00-00-00-09" is reported
    // as 0080000000000009.
    expectFailure(send("PUT", "loraNetwork/whitelist/devices/00-80-00-00-00-00-00-09", R"({"class":"B"})"), 404,
                  "LoRa Device [0080000000000009] not found");
    // A dash in an unusual place still matches the first device. Only the second device is left
    // afterwards.
    ASSERT_EQ(200, send("DELETE", "loraNetwork/whitelist/devices/00800000-0a000001").reply.status);
    EXPECT_EQ(1u, send("GET", "loraNetwork/whitelist/devices").envelope["result"].size());

    // The device keys never reach the log, even at debug level.
    EXPECT_NE(std::string::npos, readBoardFile("/var/log/api.log").find("[LoraNetworkController] PUT"));
    // The PUT is in the log, but the appkey is not, even with the extra logging arguments.
    EXPECT_EQ(std::string::npos, readBoardFile("/var/log/api.log").find(APP_KEY));
    // GET keeps the values the form writes back.
    EXPECT_EQ(APP_KEY, send("GET", "loraNetwork/whitelist/devices/0").envelope["result"]["appkey"].asString());
}

// Each PUT here is refused. The final GET shows that none of them changed what was stored.
TEST_F(ApiLoraNetwork, RefusedSettingsLeaveTheStoredOnes) {
    Json::Value whitelist;
    whitelist["enabled"] = true;
    whitelist["devices"].append(device("0080000000000001", "A"));
    // Written with colons, this is the same DevEUI as index 0, so the whole list is refused.
    whitelist["devices"].append(device("00:80:00:00:00:00:00:01", "A"));
    expectFailure(send("PUT", "loraNetwork/whitelist", compact(whitelist)), 400,
                  "device 00:80:00:00:00:00:00:01 already exists at index 0");
    expectFailure(send("PUT", "loraNetwork/addressRange", R"({"start":"00:00:00:00","end":"00:00:00:05"})"), 400,
                  "Invalid Address Range Start. The range is 00:00:00:01 - FF:FF:FF:FE");
    expectFailure(send("PUT", "loraNetwork/addressRange", R"({"start":"00:00:00:09","end":"00:00:00:05"})"), 400,
                  "Invalid Address Range. Address Range End must be higher or equal to Address Range Start");

    Json::Value config;
    config["packetForwarderConfig"] = std::string(10001, 'x');
    expectFailure(send("PUT", "loraNetwork/lora", compact(config)), 400,
                  "[packetForwarderConfig] can be a maximum of 10000 characters");
    // Exactly 10000 characters is the largest accepted length: 10001 was refused one step earlier.
    config["packetForwarderConfig"] = std::string(10000, 'x');
    EXPECT_EQ(200, send("PUT", "loraNetwork/lora", compact(config)).reply.status);

    const Json::Value stored = send("GET", "loraNetwork").envelope["result"];
    // The refused whitelist left no devices, and the refused ranges left the start at 00:00:00:01.
    EXPECT_EQ(0u, stored["whitelist"]["devices"].size());
    EXPECT_EQ("00:00:00:01", stored["addressRange"]["start"].asString());
    EXPECT_EQ(10000u, stored["lora"]["packetForwarderConfig"].asString().size());
}

TEST_F(ApiLoraNetwork, TheCardsDecideTheBandsAndChannelPlan) {
    // At start the stored settings take the cards' bands.
    const Json::Value lora = send("GET", "loraNetwork/lora").envelope["result"];
    EXPECT_EQ(2400, lora["frequencyBand"].asInt());
    EXPECT_EQ(915, lora["frequencyBand2"].asInt());

    const Json::Value defaults = send("GET", "loraNetwork?default=true").envelope["result"];
    EXPECT_EQ(2400, defaults["lora"]["frequencyBand"].asInt());
    EXPECT_EQ(915, defaults["lora"]["frequencyBand2"].asInt());
    EXPECT_EQ("ISM2400", defaults["lora"]["channelPlan"].asString());
    // rfind with position 0 returns 0 only when the name begins with "BRSGW-".
    EXPECT_EQ(0u, defaults["network"]["name"].asString().rfind("BRSGW-", 0)) << defaults["network"];

    // Without a second card its band is 0.
    removeBoardPath("/sys/devices/platform/nrv-io/lora-2");
    writeBoardFile("/sys/devices/platform/nrv-io/lora/product-id", "BRSAP3-003E00\n");
    const Json::Value single = send("GET", "loraNetwork?default=true").envelope["result"];
    EXPECT_EQ(868, single["lora"]["frequencyBand"].asInt());
    EXPECT_EQ(0, single["lora"]["frequencyBand2"].asInt());
    EXPECT_EQ("EU868", single["lora"]["channelPlan"].asString());
}

// Stored settings of an older data version; the current file then names a
// default layer it was not built from, so apiserver migrates it at start.
template <int Version>
class ApiLoraNetworkMigration : public LoggedInApi {
protected:
    // The prepared db.json is changed in place before the apiserver starts. Setting the default
    // layer's version to "old" makes the server treat the file as needing migration from Version.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        Json::Value current = readJson(CURRENT);
        current["databaseInfo"]["default"]["version"] = "old";
        Json::Value& lora = current["loraNetwork"];
        lora["__v"] = Version;
        lora["db"] = "/old/lora.db";
        // Version 12 and later already store a number.
        lora["network"]["public"] = Version < 12 ? Json::Value(true) : Json::Value(0);
        lora["lora"]["packetForwarderMode"] = true;
        lora["lora"]["packetForwarderConfig"] = "";
        lora["udp"]["appPortUp"] = 1999;
        // The file is written back with mode 0600, the same mode the ApiLogin fixture uses for
        // this file.
        writeBoardFile(CURRENT, current.toStyledString(), 0600);
    }
};

using ApiLoraNetworkFrom11 = ApiLoraNetworkMigration<11>;
using ApiLoraNetworkFrom12 = ApiLoraNetworkMigration<12>;

// A version 11 file at start has its true switch turned into 1, its db path replaced, and __v
// raised to 21. appPortUp keeps 1999.
TEST_F(ApiLoraNetworkFrom11, ThePublicSwitchBecomesANumber) {
    const Json::Value stored = readJson(CURRENT)["loraNetwork"];
    EXPECT_EQ(Json::Value(1), stored["network"]["public"]);
    EXPECT_EQ("/var/config/lora/radiocore.db", stored["db"].asString());
    EXPECT_EQ(21, stored["__v"].asInt());
    EXPECT_EQ(1999, stored["udp"]["appPortUp"].asInt());
    // An empty forwarder configuration does not switch to manual mode.
    EXPECT_FALSE(stored["packetForwarder"]["manualMode"].asBool());
}

// A version 12 file keeps its numeric public value of 0, while the db path and __v are replaced as
// for version 11.
TEST_F(ApiLoraNetworkFrom12, TheDatabaseSettingIsTheDefault) {
    const Json::Value stored = readJson(CURRENT)["loraNetwork"];
    EXPECT_EQ(1999, stored["udp"]["appPortUp"].asInt());
    EXPECT_EQ(Json::Value(0), stored["network"]["public"]);
    EXPECT_EQ("/var/config/lora/radiocore.db", stored["db"].asString());
    EXPECT_EQ(21, stored["__v"].asInt());
}

}  // namespace ApiLoraNetworkCases
}  // namespace
