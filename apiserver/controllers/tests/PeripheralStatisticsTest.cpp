// The peripheral statistics that read fixed tool layouts and board files: the
// Bluetooth counters by position, the external serial port type by hardware
// version and accessory card, and the serial counters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/monitoring/StatisticsController.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// parseHciconfig takes members by line position. The ACL and SCO MTUs come from the second line,
// rx counters from the fourth and tx counters from the fifth. Each key:value word becomes a string
// member. A line or word that is missing simply adds nothing.
TEST(PeripheralStatistics, ReadsTheBluetoothCountersByPosition) {
    const std::string usual =
        "hci0:\tType: Primary  Bus: UART\n"
        "\tBD Address: 02:4E:52:DA:71:13  ACL MTU: 1021:8  SCO MTU: 64:1\n"
        "\tUP RUNNING PSCAN\n"
        "\tRX bytes:1234 acl:5 sco:0 events:77 errors:1\n"
        "\tTX bytes:4321 acl:6 sco:0 commands:70 errors:2\n";
    const struct {
        const char* what;
        std::string output;
        const char* expected;
    } cases[] = {
        {"the usual five lines", usual,
         R"({"acl_mtu": "1021:8", "sco_mtu": "64:1",
             "rx": {"bytes": "1234", "acl": "5", "sco": "0", "events": "77", "errors": "1"},
             "tx": {"bytes": "4321", "acl": "6", "sco": "0", "commands": "70", "errors": "2"}})"},
        // Only what exists is read; a word without ":" is left out.
        {"a short counter line", "hci0:\n\tBD Address: x ACL MTU: 1:1\n\n\tRX bytes:9 acl\n",
         R"({"acl_mtu": "1:1", "rx": {"bytes": "9"}})"},
        {"one line", "hci0:\tType: Primary\n", "null"},
    };
    for (const auto& c : cases) {
        // answer starts null and the parser only adds members, so one-line output leaves it null.
        Json::Value answer;
        StatisticsController::parseHciconfig(c.output, answer);
        EXPECT_EQ(compactJson(parseJson(c.expected)), compactJson(answer)) << c.what;
    }
}

// killall is faked to fail with status 1, which stands for a serial service that is not running.
// TearDown removes the ext_serial link so no later test sees it.
class SerialStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        // The serial service is not running: nothing to signal.
        NRV::Testing::installRecordingTool("/usr/bin/killall", "", 1);
    }
    void TearDown() override { NRV::Testing::removeBoardPath("/dev/ext_serial"); }

    // Writes a minimal db.json holding the hardware version and accessory cards, with empty
    // capabilities. It then reloads the Database singleton so getSerialStats sees them.
    static void storeSystem(const std::string& hardwareVersion, const Json::Value& cards) {
        Json::Value root(Json::objectValue);
        root["system"]["hardwareVersion"] = hardwareVersion;
        root["system"]["accessoryCards"] = cards;
        root["system"]["capabilities"] = Json::Value(Json::objectValue);
        NRV::Testing::writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        // In a void helper, a failed ASSERT returns from the helper only, not from the calling
        // test.
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }
    // Points /dev/ext_serial at target, or leaves it absent when target is empty. The .keep file
    // is written first because symlink does not create the /dev directory.
    static void linkExternalPort(const std::string& target) {
        NRV::Testing::removeBoardPath("/dev/ext_serial");
        if (target.empty()) return;
        NRV::Testing::writeBoardFile("/dev/.keep", "");
        // The target is passed as given; only the link's own path is mapped into the root.
        ASSERT_EQ(0, symlink(target.c_str(), NRV::Testing::mapIntoRoot("/dev/ext_serial").c_str()));
    }
};

// GWX-0.2 and GWXV1-0.0 report DCE when the link exists, whatever its target, and UNKNOWN without
// it. BRSGW3-1.0 reports DTE on ttyAP1. BRSGW-1.0 reports the productId of the card whose port
// number matches the ttyAP number, without the first card's final "-2". It reports UNKNOWN for
// ttyAP0, ttyAP3 or a non-AP device. An unlisted version gives UNKNOWN.
TEST_F(SerialStatistics, ThePortTypeFollowsTheHardwareAndTheCardOnTheLinkedPort) {
    const char* const cards = R"([{"port": "ap1", "productId": "PXBD-TELVA-DTE-2"},
                                  {"port": "ap2", "productId": "PXBD-TELVA-DCE"}])";
    const struct {
        const char* hardwareVersion;
        const char* link;  // "" for no link
        const char* type;
    } cases[] = {
        {"GWX-0.2", "/dev/anything", "DCE"},
        {"GWXV1-0.0", "/dev/ttyS1", "DCE"},
        {"GWX-0.2", "", "UNKNOWN"},
        {"BRSGW3-1.0", "/dev/ttyAP1", "DTE"},
        {"BRSGW-1.0", "/dev/ttyAP1", "PXBD-TELVA-DTE"},
        {"BRSGW-1.0", "/dev/ttyAP2", "PXBD-TELVA-DCE"},
        {"BRSGW-1.0", "/dev/ttyAP0", "UNKNOWN"},
        {"BRSGW-1.0", "/dev/ttyAP3", "UNKNOWN"},
        {"BRSGW-1.0", "/dev/ttyS1", "UNKNOWN"},
        {"GWX7-1.0", "/dev/ttyAP1", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        storeSystem(c.hardwareVersion, parseJson(cards));
        linkExternalPort(c.link);
        StatisticsController statistics;
        Json::Value answer;
        // An empty path and a null request ask for the whole serial answer.
        statistics.getSerialStats(answer, "", Json::Value());
        const std::string what = std::string(c.hardwareVersion) + " -> " + c.link;
        EXPECT_EQ(c.type, answer["externalSerialPortType"].asString()) << what;
        // With killall failing and no stats file, every row gets the defaults rx 0, tx 0 and dcd
        // OFF.
        Json::Value counters = answer;
        counters.removeMember("externalSerialPortType");
        EXPECT_EQ(compactJson(parseJson(R"({"rx": 0, "tx": 0, "dcd": "OFF"})")), compactJson(counters)) << what;
    }
}

// Once killall succeeds, the values in /var/run/serial_stats are answered. dcd 1 becomes ON and 0
// becomes OFF. rx and tx keep the full unsigned 64-bit range, up to 18446744073709551615. Without
// the file the defaults are answered.
TEST_F(SerialStatistics, ReadsTheCountersTheServiceWritesWhenSignalled) {
    storeSystem("GWX-0.2", Json::Value(Json::arrayValue));
    NRV::Testing::installRecordingTool("/usr/bin/killall", "", 0);
    const struct {
        const char* file;  // nullptr: no file
        const char* expected;
    } cases[] = {
        {"rx: 10 tx: 20 dcd: 1\n", R"({"rx": 10, "tx": 20, "dcd": "ON", "externalSerialPortType": "UNKNOWN"})"},
        {"rx: 18446744073709551615 tx: 5000000000 dcd: 0\n",
         R"({"rx": 18446744073709551615, "tx": 5000000000, "dcd": "OFF", "externalSerialPortType": "UNKNOWN"})"},
        {nullptr, R"({"rx": 0, "tx": 0, "dcd": "OFF", "externalSerialPortType": "UNKNOWN"})"},
    };
    for (const auto& c : cases) {
        NRV::Testing::removeBoardPath("/var/run/serial_stats");
        if (c.file != nullptr) NRV::Testing::writeBoardFile("/var/run/serial_stats", c.file);
        StatisticsController statistics;
        Json::Value answer;
        statistics.getSerialStats(answer, "", Json::Value());
        EXPECT_EQ(compactJson(parseJson(c.expected)), compactJson(answer)) << (c.file ? c.file : "no file");
    }
    // getSerialStats signals serv-cli through killall with signal 1, SIGHUP.
    EXPECT_NE(std::string::npos, NRV::Testing::recordedCalls("killall").find("-1 serv-cli"));
}

}  // namespace
