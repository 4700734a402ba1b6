// The real apiserver behind lighttpd: a change made through the API stays in
// memory until a save command writes it to the current file, where it
// survives a restart of the server; a revert drops it.
#include <sys/stat.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ConfigurationSaveCases {

using namespace NRV::Testing;

const char* const CURRENT = "/var/config/db.json";

class ConfigurationSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rig.start()); }

    Json::Value send(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, path, body).envelope;
    }
    int pollingTime() { return send("GET", "/api/sntp/pollingTime")["result"].asInt(); }
    static int storedPollingTime() { return parseJsonBody(readBoardFile(CURRENT))["sntp"]["pollingTime"].asInt(); }

    ApiServerRig rig;
};

TEST_F(ConfigurationSave, ASavedSettingSurvivesARestart) {
    ASSERT_EQ(60, pollingTime());
    ASSERT_EQ(200, send("PUT", "/api/sntp", R"({"pollingTime": 30})")["code"].asInt());
    EXPECT_EQ(30, pollingTime());
    EXPECT_EQ(60, storedPollingTime());

    const Json::Value saved = send("POST", "/api/command/save");
    EXPECT_EQ("success", saved["status"].asString()) << saved.toStyledString();
    EXPECT_EQ(30, storedPollingTime());
    struct stat status {};
    ASSERT_EQ(0, ::stat(NRV::Paths::map(CURRENT).c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);

    rig.stop();
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(30, pollingTime());
}

TEST_F(ConfigurationSave, RevertDropsWhatWasNotSaved) {
    ASSERT_EQ(200, send("PUT", "/api/sntp", R"({"pollingTime": 45})")["code"].asInt());
    EXPECT_EQ(200, send("POST", "/api/command/revert")["code"].asInt());
    EXPECT_EQ(60, pollingTime());
    EXPECT_EQ(60, storedPollingTime());
    // The command controller refuses changes of its own.
    EXPECT_EQ(405, send("PUT", "/api/command/save", "{}")["code"].asInt());
}

}  // namespace ConfigurationSaveCases
}  // namespace
