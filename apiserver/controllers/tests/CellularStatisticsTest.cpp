// The cellular gatherers of the statistics controller in process: the PPP
// link assembled from the link scripts' files, the interface fixtures read by
// the ifconfig stand-in and the kernel's uptime (all in the test root).
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/monitoring/StatisticsController.h"
#include "nrv/System.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

const char* const PPP_FOLDER = "/sys/class/net/ppp0";
const char* const IFCONFIG_ERROR = "[STATS] Error Code [";

class PppStatistics : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {"/var/run", PPP_FOLDER, "/usr/bin/ifconfig", "/calls"}) removeBoardPath(path);
        std::string tool;
        ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/ifconfig", tool));
        writeBoardFile("/usr/bin/ifconfig", tool, 0755);
        writeBoardFile("/proc/uptime", "1500.73 6000.00\n");
        writeBoardFile("/var/run/ppp-ppp0.pid", "local-ip=10.64.1.2\nremote-ip=10.64.64.64\n");
        writeBoardFile("/var/run/resolv_ppp0.conf", "nameserver 10.177.0.34\n\nsearch carrier.net\n");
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

}  // namespace
