// The remote-management settings of a check-in answer reach the board's
// tool as separate arguments, whatever they hold.
#include <gtest/gtest.h>

#include "Cloud/CloudAnswers.h"
#include "Process/HardwareFlags.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

// Written by the tool script that SetUp installs, and mapped through NRV::Paths like every board
// path.
const char* const ARGUMENTS_FILE = "/tmp/update_remote_management.args";

class RemoteManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
        // Removes arguments left by an earlier test, since toolArguments takes the first non-empty
        // content. The script below writes a .part file and renames it, so a half-written list is
        // never read.
        NRV::System::runShell("rm -f " + NRV::System::shellQuote(NRV::Paths::map(ARGUMENTS_FILE)));
        // Each argument on a line of its own.
        writeBoardFile("/usr/bin/update_remote_management",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > " +
                           NRV::System::shellQuote(NRV::Paths::map(ARGUMENTS_FILE) + ".part") + "\nmv " +
                           NRV::System::shellQuote(NRV::Paths::map(ARGUMENTS_FILE) + ".part") + " " +
                           NRV::System::shellQuote(NRV::Paths::map(ARGUMENTS_FILE)) + "\n",
                       0755);
        // The management API as the device reads it over its local socket.
        writeBoardFile("/usr/bin/curl",
                       "#!/bin/sh\nfor word; do last=$word; done\ncase \"$last\" in\n"
                       "*/accountKey) echo '{\"result\": \"key-1\"}';;\n"
                       "*/serverName) echo '{\"result\": \"https://rm.example\"}';;\nesac\n",
                       0755);
        networkServerConfig()["network"]["kelpFleetora"] = true;
        hardwareFlags().quilloraPlatform = true;
    }
    void TearDown() override {
        hardwareFlags() = HardwareFlags();
        networkServerConfig() = Json::Value(Json::objectValue);
    }

    // Delivers the settings as the fleet_ora attribute of a check-in answer.
    static void answer(const std::string& fleetOra) {
        handleKelpMessage("lora/kelp", R"({"path": "m1/gateways/x/check_in", "result": {"data": {"attributes":
            {"fleet_ora": )" + fleetOra + "}}}}");
    }
    static std::string toolArguments() {
        std::string arguments;
        // Polls because the tool runs on a detached thread; once the 10000 limit passed to waitFor
        // runs out without a file, it returns "".
        NRV::Testing::waitFor([&] { return !(arguments = readBoardFile(ARGUMENTS_FILE)).empty(); }, 10000);
        return arguments;
    }
};

TEST_F(RemoteManagementTest, NewSettingsRunTheToolWithEachValueAsOneArgument) {
    answer(R"({"enabled": true, "account_key": "key-2'; touch /tmp/owned; '", "server_name": "https://rm.example",
               "app_store_url": "https://store.example/a b"})");
    // The quoted text arrives as one line, the server loses its prefix and the URL keeps its
    // space; the command text in the key did not run.
    EXPECT_EQ("true\nkey-2'; touch /tmp/owned; '\nrm.example\nhttps://store.example/a b\n", toolArguments());
    EXPECT_FALSE(NRV::System::fileExists("/tmp/owned"));
}

TEST_F(RemoteManagementTest, MissingEnabledTurnsRemoteManagementOff) {
    // A key without enabled still gives false as the only argument.
    answer(R"({"account_key": "key-1"})");
    EXPECT_EQ("false\n", toolArguments());
}

TEST_F(RemoteManagementTest, UnchangedOrIncompleteSettingsRunNothing) {
    const char* const answers[] = {
        // What the API holds already, the scheme prefix aside.
        R"({"enabled": true, "account_key": "key-1", "server_name": "https://https://rm.example",
            "app_store_url": "https://store.example"})",
        R"({"enabled": true, "account_key": "key-9", "server_name": 5, "app_store_url": "https://store.example"})",
    };
    // The first answer's key-1 and its server, stripped of both prefixes to rm.example, match the
    // API. The second answer's server name is not text.
    for (const char* settings : answers) answer(settings);
    // With the flag off, the settings are not even read.
    networkServerConfig()["network"]["kelpFleetora"] = false;
    answer(R"({"enabled": true, "account_key": "key-9", "server_name": "x", "app_store_url": "y"})");
    // A later call that does run shows that none of the earlier ones did.
    networkServerConfig()["network"]["kelpFleetora"] = true;
    answer("{}");
    EXPECT_EQ("false\n", toolArguments());
}

}  // namespace
