// The real apiserver brings the layered configuration up at start: it builds
// the current file from the board's default layer, records layer versions,
// re-migrates on a new default or OEM layer, keeps an unreadable current file
// aside, and refuses to start without its manifest or role files.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "HttpClient.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ConfigurationStartupCases {

using namespace NRV::Testing;

const char* const CURRENT = "/var/config/db.json";
const char* const SOCKET = "/var/run/api.sock";

Json::Value readJson(const std::string& boardPath) { return parseJsonBody(readBoardFile(boardPath)); }

void writeJson(const std::string& boardPath, const Json::Value& value) {
    writeBoardFile(boardPath, value.toStyledString(), 0600);
}

std::set<std::string> filesIn(const std::string& boardDirectory) {
    std::set<std::string> names;
    DIR* directory = ::opendir(NRV::Paths::map(boardDirectory).c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "lora") names.insert(name);
    }
    ::closedir(directory);
    return names;
}

class ConfigurationStartup : public ::testing::Test {
protected:
    void SetUp() override { ApiServerRig::layOutBoardFiles(); }

    // Starts apiserver on its own socket. True once it serves; false when it
    // ended instead (its exit status then in `exitStatus`).
    bool start() {
        ::unlink(NRV::Paths::map(SOCKET).c_str());
        api.reset(new Process("apiserver",
                              {builtProgram("apiserver/apiserver"), "-s", SOCKET, "-c", "/etc/api", "-d", CURRENT, "-f",
                               "/etc/db_default.json", "-i", "/var/run/config/device_info.json", "-l",
                               NRV::Paths::map("/var/log/api.log")}));
        const std::string socket = NRV::Paths::map(SOCKET);
        waitFor([&] { return ::access(socket.c_str(), F_OK) == 0 || !api->isRunning(); }, 60000);
        if (api->isRunning()) return true;
        exitStatus = api->stop();
        return false;
    }
    void restart() {
        api->stop();
        ASSERT_TRUE(start()) << log();
    }
    std::string log() const { return readBoardFile("/var/log/api.log"); }

    std::unique_ptr<Process> api;
    int exitStatus = -1;
};

TEST_F(ConfigurationStartup, BuildsTheCurrentFileAndFollowsNewDefaultAndOemLayers) {
    ASSERT_TRUE(start()) << log();
    Json::Value current = readJson(CURRENT);
    Json::Value info = current["databaseInfo"];
    EXPECT_EQ(parseJsonBody(R"({"version": "6.3.0-1", "location": "/etc/db_default.json"})"), info["default"]);
    EXPECT_TRUE(info.isMember("oem"));
    EXPECT_TRUE(info["oem"].isNull());
    EXPECT_FALSE(info.isMember("version"));
    EXPECT_FALSE(info["timestamp"].asString().empty());
    EXPECT_EQ("LOCAL0001", current["system"]["serialNumber"].asString());
    EXPECT_EQ(readJson("/etc/db_default.json")["sntp"], current["sntp"]);
    struct stat status {};
    ASSERT_EQ(0, ::stat(NRV::Paths::map(CURRENT).c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 0777u);

    // A setting the user saved, and a new default layer with a new member.
    current["sntp"]["pollingTime"] = 30;
    writeJson(CURRENT, current);
    Json::Value defaults = readJson("/etc/db_default.json");
    defaults["databaseInfo"]["version"] = "6.3.0-2";
    defaults["sntp"]["burst"] = true;
    writeJson("/etc/db_default.json", defaults);
    restart();
    current = readJson(CURRENT);
    EXPECT_EQ("6.3.0-2", current["databaseInfo"]["default"]["version"].asString());
    EXPECT_EQ(30, current["sntp"]["pollingTime"].asInt());
    EXPECT_TRUE(current["sntp"]["burst"].asBool());

    const std::string engineId = current["snmp"]["traps"]["engineId"].asString();
    ASSERT_FALSE(engineId.empty());
    // An OEM layer: the current file's values still win over it, and no
    // intermediate file is left behind.
    writeBoardFile("/var/oem/db.json",
                   R"({"databaseInfo": {"version": "oem-1"},
                       "snmp": {"__v": 2, "traps": {"engineId": "0x0a0b0c0d0e"}}})");
    restart();
    current = readJson(CURRENT);
    EXPECT_EQ(parseJsonBody(R"({"version": "oem-1", "location": "/var/oem/db.json"})"),
              current["databaseInfo"]["oem"]);
    EXPECT_EQ(engineId, current["snmp"]["traps"]["engineId"].asString());
    EXPECT_EQ(30, current["sntp"]["pollingTime"].asInt());
    EXPECT_TRUE(current["system"]["oemConfigSet"].asBool());
    // The account files laid out beside it are not the database's.
    std::set<std::string> databaseFiles;
    for (const std::string& name : filesIn("/var/config"))
        if (name.rfind("db.", 0) == 0) databaseFiles.insert(name);
    EXPECT_EQ(std::set<std::string>{"db.json"}, databaseFiles);
}

TEST_F(ConfigurationStartup, KeepsAnUnreadableCurrentFileAside) {
    writeBoardFile(CURRENT, "{\"system\": {broken", 0600);
    ASSERT_TRUE(start()) << log();
    EXPECT_EQ("{\"system\": {broken", readBoardFile("/var/config/db.json.bad"));
    const Json::Value current = readJson(CURRENT);
    EXPECT_EQ("6.3.0-1", current["databaseInfo"]["default"]["version"].asString());
    EXPECT_NE(std::string::npos, log().find("ERROR [DATABASE] Current database file [/var/config/db.json] cannot be "
                                            "read; kept as [/var/config/db.json.bad]"))
        << log();
}

TEST_F(ConfigurationStartup, WithoutTheManifestOrARoleFileItEndsWith255) {
    struct Case {
        const char* removed;
        const char* logLine;
    };
    const Case cases[] = {
        {"/etc/api/manifest.json", "[SESSION] Failed to open manifest file [/etc/api/manifest.json] for reading.."},
        {"/etc/api/permissions-user.json", "[SESSION] Failed to load [user] role permission file."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.removed);
        ApiServerRig::layOutBoardFiles();
        ::unlink(NRV::Paths::map(test.removed).c_str());
        EXPECT_FALSE(start());
        EXPECT_EQ(255, exitStatus);
        EXPECT_NE(std::string::npos, log().find(test.logLine)) << log();
    }
}

}  // namespace ConfigurationStartupCases
}  // namespace
