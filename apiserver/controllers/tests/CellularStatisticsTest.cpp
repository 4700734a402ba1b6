// The cellular gatherers of the statistics controller in process: the PPP
// link assembled from the link scripts' files, the interface fixtures read by
// the ifconfig stand-in and the kernel's uptime (all in the test root); the
// radio modes of the battery-powered access point; the radio firmware
// upgrade status after a run of the upgrade tool's stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/radio/SystemRadio.h"
#include "core/ConfigurationDatabase.h"
#include "nrv/System.h"
#include "session/UserRole.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

const char* const PPP_FOLDER = "/sys/class/net/ppp0";

// Polls `done` every 20 ms until it holds or `timeoutMs` has passed.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Installs a stand-in of the source tree's platform/tools at a board path.
void installStandIn(const std::string& tool, const std::string& boardPath) {
    std::string script;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + tool, script)) << tool;
    writeBoardFile(boardPath, script, 0755);
}

// The stored configuration: only the system record matters here.
void storeSystem(const std::string& hardwareVersion, bool battery) {
    Json::Value configuration(Json::objectValue);
    configuration["system"]["hardwareVersion"] = hardwareVersion;
    configuration["system"]["capabilities"]["battery"] = battery;
    writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    ASSERT_TRUE(NRV::GWX::Database::instance().reload());
}

const NRV::API::Response& getStats(StatisticsController& controller, const std::string& path,
                                   const Json::Value& request = Json::Value(Json::objectValue)) {
    return controller.get(NRV::API::UserRole::admin(), path, request);
}
const char* const IFCONFIG_ERROR = "[STATS] Error Code [";

// The process-wide radio keeps its data, its freshness and its firmware job
// from one test to the next: these tests start with a radio as at start-up,
// created on first use, and leave none behind.
class WithNewSystemRadio : public ::testing::Test {
protected:
    void SetUp() override { NRV::GWX::SystemRadio::discardInstance(); }
    void TearDown() override { NRV::GWX::SystemRadio::discardInstance(); }
};

class PppStatistics : public WithNewSystemRadio {
protected:
    void SetUp() override {
        WithNewSystemRadio::SetUp();
        for (const char* path : {"/var/run", PPP_FOLDER, "/usr/bin/ifconfig", "/calls"}) removeBoardPath(path);
        installStandIn("ifconfig", "/usr/bin/ifconfig");
        writeBoardFile("/proc/uptime", "1500.73 6000.00\n");
        writeBoardFile("/var/run/ppp-ppp0.pid", "local-ip=10.64.1.2\nremote-ip=10.64.64.64\n");
        writeBoardFile("/var/run/resolv_ppp0.conf", "nameserver 10.177.0.34\n\nsearch carrier.example.net\n");
    }

    // The kernel's view of ppp0, which the ifconfig stand-in prints.
    static void layOutInterface() {
        const std::string folder = PPP_FOLDER;
        writeBoardFile(folder + "/flags", "0x10d1\n");
        writeBoardFile(folder + "/carrier", "1\n");
        writeBoardFile(folder + "/ipv4", "addr=10.64.1.2\npeer=10.64.64.64\nmask=255.255.255.255\n");
    }

    static Json::Value gather() {
        StatisticsController controller;
        Json::Value answer;
        controller.getPppStats(answer);
        return answer;
    }
};

TEST_F(PppStatistics, LinkStateDecidesUptimeFlagsAndErrorLines) {
    enum Interface { ABSENT, PRESENT, ONE_LINE };
    const struct {
        const char* name;
        const char* status;  // nullptr: no status file
        const char* upSince;  // nullptr: no up-since file
        Interface interface;
        const char* link;
        uint64_t uptime;
        bool flags;
        bool counters;
        bool errorLogged;
    } cases[] = {
        {"link up", "  PPP Link is up\n", "1000\n", PRESENT, "PPP Link is up", 500, true, true, false},
        {"link up, no mark yet", "PPP Link is up", "0\n", PRESENT, "PPP Link is up", 0, true, true, false},
        {"link up, mark unreadable", "PPP Link is up", "soon", PRESENT, "PPP Link is up", 0, true, true, false},
        {"link up, mark from before a reboot", "PPP Link is up", "90000", PRESENT, "PPP Link is up", 0, true, true,
         false},
        {"link up, interface gone", "PPP Link is up", "1000", ABSENT, "PPP Link is up", 500, false, false, true},
        {"link down, interface gone", "PPP Link is down", "1000", ABSENT, "PPP Link is down", 0, false, false, false},
        {"no status, interface there", nullptr, "1000", PRESENT, "", 0, true, true, false},
        {"one-line ifconfig keeps the link", "PPP Link is up", nullptr, ONE_LINE, "PPP Link is up", 0, true, false,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        removeBoardPath("/var/run/pppstatus.pid");
        removeBoardPath("/var/run/pppisup-ppp0.sec");
        removeBoardPath(PPP_FOLDER);
        if (row.status != nullptr) writeBoardFile("/var/run/pppstatus.pid", row.status);
        if (row.upSince != nullptr) writeBoardFile("/var/run/pppisup-ppp0.sec", row.upSince);
        if (row.interface != ABSENT) layOutInterface();
        if (row.interface == ONE_LINE)
            NRV::Testing::installRecordingTool("/usr/bin/ifconfig", "ppp0      Link encap:Point-to-Point Protocol\n");

        NRV::Testing::LogCapture log;
        const Json::Value answer = gather();
        const std::string text = compactJson(answer);
        EXPECT_EQ(row.link, answer["link"].asString()) << text;
        EXPECT_EQ(row.uptime, answer["uptime"].asUInt64()) << text;
        EXPECT_EQ(row.flags, answer.isMember("flags")) << text;
        EXPECT_EQ(row.counters, answer.isMember("ip")) << text;
        if (row.counters) {
            EXPECT_EQ("10.64.1.2", answer["ip"].asString()) << text;
            EXPECT_EQ("255.255.255.255", answer["mask"].asString()) << text;
        }
        if (row.flags) {
            EXPECT_TRUE(answer["flags"]["point_to_point"].asBool()) << text;
        }
        EXPECT_EQ(row.errorLogged, log.contains(IFCONFIG_ERROR)) << log.text();
        // What the link scripts report, whatever the link state.
        EXPECT_EQ("10.64.1.2", answer["localIp"].asString());
        EXPECT_EQ("10.64.64.64", answer["remoteIp"].asString());
        EXPECT_EQ("Not Acquired", answer["localIp6"].asString());
        EXPECT_EQ("Not Acquired", answer["remoteIp6"].asString());
        EXPECT_EQ(parseJson(R"(["10.177.0.34"])"), answer["dnsServers"]);
        // Fresh radio data is not marked.
        EXPECT_FALSE(answer.isMember("expired")) << text;
        EXPECT_TRUE(answer["roaming"].isBool()) << text;
    }
}

TEST_F(PppStatistics, MissingLinkFilesLeaveTheDefaults) {
    removeBoardPath("/var/run");
    const Json::Value answer = gather();
    EXPECT_EQ("", answer["link"].asString());
    EXPECT_EQ(0u, answer["uptime"].asUInt64());
    for (const char* member : {"localIp", "remoteIp", "localIp6", "remoteIp6"})
        EXPECT_EQ("Not Acquired", answer[member].asString()) << member;
    EXPECT_EQ(Json::Value(Json::arrayValue), answer["dnsServers"]);
    EXPECT_FALSE(answer.isMember("flags"));
}

using StatisticsRadioModes = WithNewSystemRadio;
using StatisticsRadioFirmware = WithNewSystemRadio;

TEST_F(StatisticsRadioModes, StripTwoGModeRemovesTheFirstListedTwoGOnly) {
    const struct {
        const char* modes;
        const char* expected;
    } cases[] = {
        {"2g,3g,4g", "3g,4g"}, {"3g,2g,4g", "3g,4g"}, {"2g,2g,4g", "2g,4g"},
        {"4g,2g", "4g,2g"},    {"2g", "2g"},          {"", ""},
    };
    for (const auto& row : cases) {
        std::string modes = row.modes;
        StatisticsController::stripTwoGMode(modes);
        EXPECT_EQ(row.expected, modes) << row.modes;
    }
}

// Only the battery-powered access point hides the 2G mode, in the whole
// record and at the modes' own path.
TEST_F(StatisticsRadioModes, OnlyTheBatteryAccessPointDropsTheTwoGMode) {
    installStandIn("cellctl", "/usr/bin/cellctl");
    writeBoardFile("/fixtures/cellctl/static", R"({"code": "TZH1", "supportedCellularModes": "2g,3g,4g"})");
    writeBoardFile("/fixtures/cellctl/dynamic", R"({"rssi": 20})");
    Json::Value waiting(Json::objectValue);
    waiting["apply"] = "now";
    StatisticsController controller;
    ASSERT_EQ("TZH1", getStats(controller, "stats/radio/code", waiting).getResult().asString());

    const struct {
        const char* hardware;
        bool battery;
        const char* modes;
    } cases[] = {
        {"BRSAP-0.2", true, "3g,4g"},
        {"BRSAP-0.2", false, "2g,3g,4g"},
        {"BRSAP-0.3", true, "2g,3g,4g"},
        {"brsap-0.2", true, "2g,3g,4g"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.hardware) + (row.battery ? " on battery" : ""));
        storeSystem(row.hardware, row.battery);
        EXPECT_EQ(row.modes, getStats(controller, "stats/radio").getResult()["supportedCellularModes"].asString());
        EXPECT_EQ(row.modes, getStats(controller, "stats/radio/supportedCellularModes").getResult().asString());
        EXPECT_EQ("TZH1", getStats(controller, "stats/radio/code").getResult().asString());
    }

    // Modes that are no text are left as they are.
    storeSystem("BRSAP-0.2", true);
    writeBoardFile("/fixtures/cellctl/static", R"({"code": "TZH1", "supportedCellularModes": ["2g,", "4g"]})");
    EXPECT_EQ(NRV::Testing::parseJson(R"(["2g,", "4g"])"),
              getStats(controller, "stats/radio/supportedCellularModes", waiting).getResult());
}

// The upgrade tool reports its progress in "STATE: " lines (the last one
// without a line feed) and fails: the status keeps the last state and shows
// the failure; the radio monitor was stopped for the run and started after.
TEST_F(StatisticsRadioFirmware, StatusFollowsTheToolsStateLinesAndItsExitStatus) {
    installStandIn("radio_fw_upgrade", "/usr/bin/radio_fw_upgrade");
    installStandIn("init.d/cellwatch", "/etc/init.d/cellwatch");
    writeBoardFile("/fixtures/radio_fw_upgrade/output", "STATE: DOWNLOADING\nprogress 50%\nSTATE: FLASHING");
    writeBoardFile("/fixtures/radio_fw_upgrade/exit", "1\n");
    StatisticsController controller;
    EXPECT_EQ(NRV::Testing::parseJson(R"({"state": "IDLE", "lastResult": "UNKNOWN"})"),
              getStats(controller, "stats/radioFwuStatus").getResult());

    const std::string upload = NRV::Testing::mapIntoRoot("/var/tmp/radio-image.bin");
    writeBoardFile("/var/tmp/radio-image.bin", "image");
    NRV::GWX::RadioInterface& radio = NRV::GWX::SystemRadio::instance();
    ASSERT_TRUE(radio.storeFirmwareImage(upload));
    std::string message;
    ASSERT_TRUE(radio.startFirmwareUpgrade(message)) << message;

    const Json::Value expected = NRV::Testing::parseJson(R"({"state": "FLASHING", "lastResult": "FAILED"})");
    EXPECT_TRUE(waitFor([&] { return getStats(controller, "stats/radioFwuStatus").getResult() == expected; },
                        60000))
        << compactJson(getStats(controller, "stats/radioFwuStatus").getResult());
    const NRV::API::Response& answer = getStats(controller, "stats/radioFwuStatus");
    EXPECT_TRUE(answer.isSuccess());
    // The monitor is started again once the run is over.
    EXPECT_TRUE(waitFor([] { return NRV::Testing::recordedCalls("cellwatch") == "stop\nstart\n"; }, 60000))
        << NRV::Testing::recordedCalls("cellwatch");
    // The tool got the image under its upload name, kept in a folder of its own.
    const std::string call = NRV::Testing::recordedCalls("radio_fw_upgrade");
    const std::string folder = NRV::Testing::mapIntoRoot("/var/tmp/");
    EXPECT_EQ(0u, call.rfind(folder, 0)) << call;
    EXPECT_EQ(folder.size() + std::string("radio-image.XXXXXX").size(), call.find("/radio-image.bin\n")) << call;
}

}  // namespace
