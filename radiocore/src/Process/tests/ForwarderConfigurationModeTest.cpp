// radiocore in packet-forwarder configuration mode: writes global_conf.json
// and exits, 0 when it was written and 1 when it could not be.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

using NRV::Testing::waitFor;

// Board paths shared by every run; the config's "log" path names the same file as LOG_PATH.
const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore-forwarder.log";
// Where the run must write the packet forwarder's configuration: under the --lora-path folder, in
// card folder 1.
const char* const OUTPUT = "/var/run/lora/1/global_conf.json";

class ForwarderConfigurationModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lora tree is wiped and only card folder 1 rebuilt, so an output file left by an
        // earlier run cannot pass the first test.
        NRV::Testing::removeTree(NRV::Paths::map("/var/run/lora"));
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/lora/1"));
        // Other tests of this program may have left a server's backups.
        NRV::Testing::removeTree(NRV::Paths::map("/var/config/lora"));
        // The log starts empty, so log() shows only this run's lines.
        NRV::Testing::writeBoardFile(LOG_PATH, "");
        // The "lora" section and the "packetForwarder" section carry different channel settings.
        // The first test checks the written radio_0 frequency and the public flag against what it
        // expects the "packetForwarder" section to produce.
        NRV::Testing::writeBoardFile(CONFIG_PATH, R"({
  "lora": {"frequencyBand": "EU868", "packetForwarderMode": true},
  "packetForwarder": {"channelPlan": "US915", "frequencySubBand": 2, "public": false},
  "network": {"name": "test-network", "passphrase": "test-passphrase"},
  "log": {"path": "/var/log/radiocore-forwarder.log"}
})");
    }

    // Runs the built program with the test config and board identity. It waits up to 30 s for the
    // program to exit, returning -1 if it is still running and otherwise what stop() reports.
    int run() {
        const std::vector<std::string> argv = {NRV::Testing::builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH,
                                               "-l", LOG_PATH, "--trace", "--lora-path", "/var/run/lora",
                                               "--lora-eui", "00-80-00-00-a0-00-12-34", "--lora-hw-1", "PXBD-003-0.0"};
        NRV::Testing::Process radiocore("radiocore", argv);
        if (!waitFor([&radiocore] { return !radiocore.isRunning(); }, 30000)) return -1;
        return radiocore.stop();
    }

    // Read after the run so failure messages show what the program logged.
    static std::string log() { return NRV::Testing::readBoardFile(LOG_PATH); }
};

TEST_F(ForwarderConfigurationModeTest, WritesTheConfigurationOfThePacketForwarderSectionAndExits) {
    EXPECT_EQ(0, run()) << log();
    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(NRV::Testing::readBoardFile(OUTPUT), document)) << log();
    // The dashed EUI from --lora-eui must come out as 16 hex digits without dashes.
    EXPECT_EQ("00800000a0001234", document["gateway_conf"]["gateway_ID"].asString());
    EXPECT_EQ(904300000u, document["SX130x_conf"]["radio_0"]["freq"].asUInt());
    EXPECT_FALSE(document["SX130x_conf"]["lorawan_public"].asBool());
    const std::string lines = log();
    EXPECT_NE(std::string::npos, lines.find("Generating configuration for Sx1303.")) << lines;
    EXPECT_NE(std::string::npos, lines.find("Exiting.")) << lines;
    // The server itself never started: no database was restored or kept.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/config/lora/radiocore.db.1.gz")));
    EXPECT_EQ(std::string::npos, lines.find("Connect to db")) << lines;
}

TEST_F(ForwarderConfigurationModeTest, AConfigurationThatCannotBeWrittenEndsWithStatusOne) {
    // No folder for the card: none is made for it.
    NRV::Testing::removeTree(NRV::Paths::map("/var/run/lora/1"));
    // Exit status 1 is the promised result when the configuration cannot be written.
    EXPECT_EQ(1, run()) << log();
    EXPECT_NE(std::string::npos, log().find("Failed to write packet forwarder configuration")) << log();
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/lora/1")));
}

}  // namespace
