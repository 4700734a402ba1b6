// Node-RED through lighttpd and apiserver as a logged-in administrator: a
// PUT of "nodeRed" starts or stops the TLS tunnel and Node-RED at once
// through their init scripts unless "apply" is "later"; without the
// "nodeRed" capability every request is refused. The scripts run in the
// background, so only their calls are checked here, not their order.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiNodeRedCases {

using namespace NRV::Testing;

const int WAIT_MS = 20000;

class ApiNodeRed : public LoggedInApi {
protected:
    virtual bool hasNodeRed() const { return true; }

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["nodeRed"] = parseJsonBody(readBoardFile("/etc/db_default.json"))["nodeRed"];
        configuration["system"]["capabilities"]["nodeRed"] = hasNodeRed();
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        clearCalls();
    }

    static void clearCalls() {
        for (const char* script : {"node-red", "node-red-stunnel"}) {
            removeBoardPath(std::string("/calls/") + script + ".log");
            removeBoardPath(std::string("/calls/") + script + ".status");
        }
    }

    Json::Value put(const std::string& path, const std::string& body) { return send("PUT", path, body).envelope; }
};

class ApiNodeRedUnsupported : public ApiNodeRed {
protected:
    bool hasNodeRed() const override { return false; }
};

// The init scripts run in the background, each on its own: wait for what
// each records.
bool waitForCalls(const std::string& script, const std::string& expected) {
    return waitFor([&] { return recordedCalls(script) == expected; }, WAIT_MS);
}

TEST_F(ApiNodeRed, PutStartsOrStopsTheTunnelAndNodeRed) {
    ASSERT_EQ(200, put("nodeRed", R"({"enabled": true})")["code"].asInt());
    ASSERT_TRUE(waitForCalls("node-red", "start\n")) << recordedCalls("node-red");
    EXPECT_TRUE(waitForCalls("node-red-stunnel", "start\n")) << recordedCalls("node-red-stunnel");

    clearCalls();
    ASSERT_EQ(200, put("nodeRed", R"({"enabled": false})")["code"].asInt());
    ASSERT_TRUE(waitForCalls("node-red-stunnel", "stop\n")) << recordedCalls("node-red-stunnel");
    EXPECT_TRUE(waitForCalls("node-red", "stop\n")) << recordedCalls("node-red");
    EXPECT_EQ(Json::Value(false), send("GET", "nodeRed/enabled").envelope["result"]);
}

TEST_F(ApiNodeRed, ApplyLaterOnlySavesAndOtherApplyValuesApplyAtOnce) {
    ASSERT_EQ(200, put("nodeRed?apply=later", R"({"enabled": true})")["code"].asInt());
    EXPECT_EQ(Json::Value(true), send("GET", "nodeRed/enabled").envelope["result"]);

    // A later apply that does run shows the first one ran nothing.
    ASSERT_EQ(200, put("nodeRed?apply=soon", R"({"enabled": true})")["code"].asInt());
    ASSERT_TRUE(waitForCalls("node-red", "start\n")) << recordedCalls("node-red");
    EXPECT_TRUE(waitForCalls("node-red-stunnel", "start\n")) << recordedCalls("node-red-stunnel");
}

TEST_F(ApiNodeRed, RefusedSettingRunsNothing) {
    EXPECT_EQ(400, put("nodeRed", R"({"enabled": "maybe"})")["code"].asInt());
    // A setting that is applied afterwards is the first thing the scripts see.
    ASSERT_EQ(200, put("nodeRed", R"({"enabled": true})")["code"].asInt());
    ASSERT_TRUE(waitForCalls("node-red", "start\n")) << recordedCalls("node-red");
    EXPECT_TRUE(waitForCalls("node-red-stunnel", "start\n")) << recordedCalls("node-red-stunnel");
}

TEST_F(ApiNodeRedUnsupported, EveryRequestIsRefused) {
    for (const char* method : {"GET", "PUT"}) {
        const Json::Value answer = send(method, "nodeRed", *method == 'P' ? R"({"enabled": true})" : "").envelope;
        EXPECT_EQ(401, answer["code"].asInt()) << method;
        EXPECT_EQ("device does not support this feature", answer["error"].asString()) << method;
    }
    EXPECT_EQ("", recordedCalls("node-red-stunnel"));
}

}  // namespace ApiNodeRedCases
}  // namespace
