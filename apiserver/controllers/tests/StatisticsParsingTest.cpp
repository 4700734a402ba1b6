// The statistics helpers that read outside text: the classic ifconfig layout,
// the legacy per-interface path keys, the join time of LoRa node records, and
// the remembered remote-management state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "controllers/monitoring/StatisticsController.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// A full classic ifconfig block with a distinct value in every counter, so each expected field can
// be traced to its label; it ends in a blank line like the tool's output.
const char* const ETH0 =
    "eth0      Link encap:Ethernet  HWaddr 00:08:00:4A:12:34  \n"
    "          inet addr:192.168.2.1  Bcast:192.168.2.255  Mask:255.255.255.0\n"
    "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1\n"
    "          RX packets:1234 errors:1 dropped:2 overruns:3 frame:4\n"
    "          TX packets:567 errors:5 dropped:6 overruns:7 carrier:8\n"
    "          collisions:9 txqueuelen:1000 \n"
    "          RX bytes:123456 (120.5 KiB)  TX bytes:654321 (638.9 KiB)\n"
    "\n";

// Every value stays a string as printed. Collisions and txqueuelen, as queueLength, land under tx,
// and both byte counts come from the last line. The hardware address, broadcast address and Metric
// are not copied.
const char* const ETH0_ANSWER = R"({"ip": "192.168.2.1", "mask": "255.255.255.0", "mtu": "1500",
    "rx": {"packets": "1234", "errors": "1", "dropped": "2", "overruns": "3", "frame": "4", "bytes": "123456"},
    "tx": {"packets": "567", "errors": "5", "dropped": "6", "overruns": "7", "carrier": "8",
           "collisions": "9", "queueLength": "1000", "bytes": "654321"}})";

// parseIfconfig writes into the answer it is given: fields it finds overwrite, fields it does not
// find stay. The point-to-point case keeps "link" and skips P-t-P. The bridge member has no inet
// line, so the old ip and mask survive while mtu and the counters are replaced. A single line,
// empty text and labels without a colon leave even a null answer null, and short lines yield only
// the labels they hold.
TEST(StatisticsIfconfig, ReadsTheClassicLayoutAndNeverReadsPastWhatIsThere) {
    const struct {
        const char* name;
        std::string text;
        const char* before;
        const char* expected;
    } cases[] = {
        {"a whole interface", ETH0, "null", ETH0_ANSWER},
        {"a point-to-point link keeps what it had",
         "ppp0      Link encap:Point-to-Point Protocol  \n"
         "          inet addr:10.64.1.2  P-t-P:10.64.64.64  Mask:255.255.255.255\n"
         "          UP POINTOPOINT RUNNING NOARP MULTICAST  MTU:1500  Metric:1\n",
         R"({"link": "up"})", R"({"link": "up", "ip": "10.64.1.2", "mask": "255.255.255.255", "mtu": "1500"})"},
        {"a bridge member shows its bridge's address and its own counters",
         "eth1      Link encap:Ethernet  HWaddr 00:08:00:4A:12:35  \n"
         "          UP BROADCAST MULTICAST  MTU:1400  Metric:1\n"
         "          RX packets:1 errors:0 dropped:0 overruns:0 frame:0\n"
         "          TX packets:2 errors:0 dropped:0 overruns:0 carrier:0\n"
         "          collisions:0 txqueuelen:1000 \n"
         "          RX bytes:10 (10.0 B)  TX bytes:20 (20.0 B)\n",
         R"({"ip": "192.168.2.1", "mask": "255.255.255.0", "mtu": "1500", "rx": {"packets": "7"}})",
         R"({"ip": "192.168.2.1", "mask": "255.255.255.0", "mtu": "1400",
             "rx": {"packets": "1", "errors": "0", "dropped": "0", "overruns": "0", "frame": "0", "bytes": "10"},
             "tx": {"packets": "2", "errors": "0", "dropped": "0", "overruns": "0", "carrier": "0",
                    "collisions": "0", "queueLength": "1000", "bytes": "20"}})"},
        {"one line adds nothing and wipes nothing",
         "eth9: error fetching interface information: Device not found\n", R"({"ip": "192.168.2.1"})",
         R"({"ip": "192.168.2.1"})"},
        {"one line into nothing", "eth9: error\n", "null", "null"},
        {"empty text", "", "null", "null"},
        {"no MTU line: the address alone", "x\n          inet addr:1.2.3.4  Bcast:1.2.3.255  Mask:255.0.0.0\n",
         "null", R"({"ip": "1.2.3.4", "mask": "255.0.0.0"})"},
        {"short address and counter lines",
         "x\n          inet addr:1.2.3.4\n          UP  MTU:576\n          RX packets:3 errors:0\n", "null",
         R"({"ip": "1.2.3.4", "mtu": "576", "rx": {"packets": "3", "errors": "0"}})"},
        {"address line without labels", "x\n          UP MTU\n          RX\n", "null", "null"},
    };
    // "null" parses to a null value, so those cases also check that nothing turns the answer into
    // an object.
    for (const auto& c : cases) {
        Json::Value answer = parseJson(c.before);
        StatisticsController::parseIfconfig(c.text, answer);
        EXPECT_EQ(parseJson(c.expected), answer) << c.name << ": " << compactJson(answer);
    }
}

TEST(StatisticsLegacyPaths, OldInterfaceKeysResolveToTheInterfacePaths) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"stats/eth0", "stats/iface/eth0"},
        {"stats/ppp", "stats/iface/ppp0"},
        {"stats/pppTotal", "stats/ifaceTotal/ppp0"},
        {"stats/pppHistory", "stats/ifaceHistory/ppp0"},
        {"stats/swi3Total", "stats/ifaceTotal/swi3"},
        {"stats/wlan1History/x", "stats/ifaceHistory/wlan1/x"},
        {"stats/wlan1History/x/y", "stats/ifaceHistory/wlan1/x/y"},
        {"stats/eth2/", "stats/iface/eth2"},
        {"other/eth0", "stats/iface/eth0"},
        {"stats/ppp0", "stats/ppp0"},
        {"stats/ppp0History", "stats/ppp0History"},
        {"stats/swi9", "stats/swi9"},
        {"stats/iface/eth0", "stats/iface/eth0"},
        {"stats", "stats"},
        {"", ""},
    };
    // Per the cases: eth0 and eth2 move under iface. A Total or History suffix picks ifaceTotal or
    // ifaceHistory for swi3 and wlan1, keeping later segments. Plain ppp stands for ppp0, a
    // trailing slash is dropped, and other/eth0 gets stats as its first segment. ppp0,
    // ppp0History, swi9, a path already in the new form, stats and the empty path come back
    // unchanged.
    for (const auto& c : cases) EXPECT_EQ(c.expected, StatisticsController::resolveLegacyPath(c.path)) << c.path;
}

TEST(StatisticsJoinedTime, UtcJoinTimesBecomeLocalAndOtherTextsStay) {
    // The old TZ is copied into a string at once, because the pointer getenv returns may not stay
    // valid after setenv.
    const char* const saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    // One hour ahead of UTC, all year.
    setenv("TZ", "XXX-1", 1);
    // tzset makes the C library re-read TZ, so the conversions below use the one-hour offset.
    tzset();
    // Only a string of the form date, "T", time, "Z" is converted. 05:06:07 UTC becomes 06:06:07
    // local, with a space in place of "T", and 23:30 on the last day of 2021 rolls into 2022. A
    // trailing word, a space-separated time, a number or a missing member are left as they were.
    const struct {
        const char* record;
        const char* expected;
    } cases[] = {
        {R"({"joined": "2021-03-04T05:06:07Z", "devEui": "a"})", R"({"joined": "2021-03-04 06:06:07", "devEui": "a"})"},
        {R"({"joined": "2021-12-31T23:30:00Z"})", R"({"joined": "2022-01-01 00:30:00"})"},
        {R"({"joined": "2021-03-04 05:06:07"})", R"({"joined": "2021-03-04 05:06:07"})"},
        {R"({"joined": "2021-03-04T05:06:07Zextra"})", R"({"joined": "2021-03-04T05:06:07Zextra"})"},
        {R"({"joined": 5})", R"({"joined": 5})"},
        {R"({"devEui": "a"})", R"({"devEui": "a"})"},
    };
    for (const auto& c : cases) {
        Json::Value record = parseJson(c.record);
        StatisticsController::convertJoinedTime(record);
        EXPECT_EQ(parseJson(c.expected), record) << c.record;
    }
    // Restores the earlier TZ, or removes it when there was none, and re-runs tzset so later tests
    // see the usual local time.
    if (saved != nullptr) setenv("TZ", previous.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

class StatisticsRemoteManagement : public ::testing::Test {
protected:
    // Replaces the whole database with just the two remote-management intervals and reloads it;
    // each test builds its controller after this, so the controller sees these values.
    static void storeIntervals(unsigned queryServer, unsigned gpsData) {
        Json::Value root(Json::objectValue);
        root["remoteManagement"]["queryServerInterval"] = queryServer;
        root["remoteManagement"]["gpsDataInterval"] = gpsData;
        NRV::Testing::writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(NRV::GWX::Database::instance().reload());
    }

    // Asks for the remote-management statistics with an empty path and no data, and returns only
    // that member of the answer.
    static Json::Value state(StatisticsController& controller) {
        Json::Value answer;
        controller.getRemoteManagementStats(answer, "", Json::Value());
        return answer["remoteManagement"];
    }
};

// A GPS interval of 0 leaves the query interval of 300; with both set, the smaller one, 60, is
// reported. Before any update both texts read "unknown".
TEST_F(StatisticsRemoteManagement, TheIntervalIsTheShorterOfTheTwoUnlessGpsIsOff) {
    storeIntervals(300, 0);
    StatisticsController withoutGps;
    EXPECT_EQ(compactJson(parseJson(R"({"lastConnected": "unknown", "status": "unknown", "intervalSeconds": 300})")),
              compactJson(state(withoutGps)));
    storeIntervals(300, 60);
    StatisticsController withGps;
    EXPECT_EQ(60u, state(withGps)["intervalSeconds"].asUInt());
}

TEST_F(StatisticsRemoteManagement, UpdatesTakeTextsAndOnlyPositiveNumbers) {
    storeIntervals(300, 0);
    NRV::Testing::removeBoardPath("/calls/pidof.log");
    // The device-management client runs.
    NRV::Testing::installRecordingTool("/usr/bin/pidof", "123\n", 0);
    StatisticsController controller;
    const struct {
        const char* data;
        const char* expected;
    } steps[] = {
        {R"({"lastConnected": "2026-01-02 03:04:05", "status": "connected", "intervalSeconds": 0})",
         R"({"lastConnected": "2026-01-02 03:04:05", "status": "connected", "intervalSeconds": 300})"},
        {R"({"intervalSeconds": 120})",
         R"({"lastConnected": "2026-01-02 03:04:05", "status": "connected", "intervalSeconds": 120})"},
        {R"({"intervalSeconds": "60", "status": 5, "lastConnected": null})",
         R"({"lastConnected": "2026-01-02 03:04:05", "status": "connected", "intervalSeconds": 120})"},
        {R"({"intervalSeconds": -5, "status": "disconnected"})",
         R"({"lastConnected": "2026-01-02 03:04:05", "status": "disconnected", "intervalSeconds": 120})"},
        {R"([1, 2])",
         R"({"lastConnected": "2026-01-02 03:04:05", "status": "disconnected", "intervalSeconds": 120})"},
    };
    // Per step: an interval of 0 is ignored and 300 from the database shows, while 120 is taken. A
    // numeric string, a non-string status and a null time are all ignored. -5 is ignored while a
    // new status text is taken, and data that is not an object changes nothing.
    for (const auto& step : steps) {
        controller.updateRemoteManagementStats(parseJson(step.data));
        EXPECT_EQ(compactJson(parseJson(step.expected)), compactJson(state(controller))) << step.data;
    }

    // Without the client the status turns "unknown" and stays so, also once
    // the client is back, until the next update.
    NRV::Testing::installRecordingTool("/usr/bin/pidof", "", 1);
    EXPECT_EQ("unknown", state(controller)["status"].asString());
    NRV::Testing::installRecordingTool("/usr/bin/pidof", "123\n", 0);
    EXPECT_EQ("unknown", state(controller)["status"].asString());
    // Seven calls, one per state read (five steps plus two), each with the same argument; the
    // updates themselves ran no pidof.
    EXPECT_EQ("vantrod\nvantrod\nvantrod\nvantrod\nvantrod\nvantrod\nvantrod\n",
              NRV::Testing::recordedCalls("pidof"));
}

// Each path has a "." or ".." segment after the traffic kind, and each is refused with 400 and
// "unknown action" even though a traffic file exists.
TEST_F(StatisticsRemoteManagement, TrafficPathsStayInsideTheTrafficFolder) {
    // The web server folds ".." away; in-process callers pass it as given.
    NRV::Testing::writeBoardFile("/var/config/traffic/today/today.log", R"({"date": "x", "rx": 1, "tx": 2})");
    StatisticsController controller;
    for (const char* path : {"stats/ifaceTotal/..", "stats/ifaceHistory/../x", "stats/ifaceTotal/."}) {
        const NRV::API::Response& response = controller.get(NRV::API::UserRole::admin(), path, Json::Value());
        EXPECT_EQ(400, response.getCode()) << path;
        EXPECT_EQ("unknown action", response.getErrorText()) << path;
    }
}

TEST(StatisticsReset, AFailingInterfaceEndsItsChainButNotTheOtherInterfaces) {
    using NRV::Testing::readBoardFile;
    using NRV::Testing::writeBoardFile;
    // Each of five interfaces gets a today, total and history log holding "{}", so a "{}" that is
    // still there later marks a file the reset did not reach.
    for (const char* name : {"eth0", "eth1", "eth2", "wlan0", "wlan1"}) {
        for (const char* file : {"/today/today.log", "/total/total.log", "/history/history.log"})
            writeBoardFile(std::string("/var/config/traffic/") + name + file, "{}");
    }
    // An rm that cannot empty eth1's and wlan0's folders.
    NRV::Paths::makeDirectories(NRV::Paths::map("/calls"));
    const std::string log = NRV::Paths::map("/calls/rm.log");
    // The wrapper logs each call's arguments as one line, fails for any path under an eth1 or
    // wlan0 folder, and otherwise runs the real rm.
    writeBoardFile("/usr/bin/rm",
                   "#!/bin/sh\necho \"$*\" >>" + NRV::System::shellQuote(log) +
                       "\ncase \"$*\" in *\"/eth1/\"*|*\"/wlan0/\"*) exit 1;; esac\nexec /bin/rm \"$@\"\n",
                   0755);
    StatisticsController controller;
    // The eth reset as a whole reports 500 once one interface fails, yet eth0 and eth2, on either
    // side of eth1, still come back empty.
    const NRV::API::Response& eth = controller.remove(NRV::API::UserRole::admin(), "stats/ethHistory", Json::Value());
    EXPECT_EQ(500, eth.getCode());
    EXPECT_EQ("statistics reset failed", eth.getErrorText());
    EXPECT_EQ("", readBoardFile("/var/config/traffic/eth0/total/total.log"));
    EXPECT_EQ("", readBoardFile("/var/config/traffic/eth2/total/total.log"));
    // eth1's chain ended with its first command.
    EXPECT_EQ("{}", readBoardFile("/var/config/traffic/eth1/today/today.log"));

    // Unlike the eth reset, here the interface after the failing wlan0 is not reached either.
    const NRV::API::Response& wifi =
        controller.remove(NRV::API::UserRole::admin(), "stats/wifiHistory", Json::Value());
    EXPECT_EQ(500, wifi.getCode());
    // The chain of six ended with wlan0's first command.
    EXPECT_EQ("{}", readBoardFile("/var/config/traffic/wlan1/history/history.log"));
    std::string calls;
    NRV::System::readFile(log, calls);
    // Ten interfaces of three commands and eth1's one, then wlan0's one.
    EXPECT_EQ(3u * 10u + 1u + 1u, NRV::Text::count(calls, "\n")) << calls;
    // Removes the failing rm so that it does not outlive this test.
    std::remove(NRV::Paths::map("/usr/bin/rm").c_str());
}

}  // namespace
