// The statistics as the dashboard and the device's own programs read them
// through lighttpd and the real apiserver: the key list, refusals, the
// remote-management state that local programs report, interface counters
// and flags from the ifconfig stand-in and the interface fixtures, traffic
// totals and history with the running day merged, and the resets.
#include <json/json.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace ApiStatisticsCases {

using namespace NRV::Testing;

// Parses with jsoncpp. A parse failure is recorded as a non-fatal failure that prints the text,
// and the test goes on with the value as the reader left it.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
    return value;
}

// One interface as the kernel and the ifconfig stand-in show it.
void writeInterface(const std::string& name, const std::string& flags, const std::string& ipv4,
                    const std::string& mtu, unsigned base) {
    // An empty ipv4 writes no file at all, which is how eth0 is left without an address of its
    // own.
    const std::string folder = "/sys/class/net/" + name + "/";
    writeBoardFile(folder + "flags", flags + "\n");
    writeBoardFile(folder + "carrier", "1\n");
    writeBoardFile(folder + "mtu", mtu + "\n");
    if (!ipv4.empty()) writeBoardFile(folder + "ipv4", ipv4);
    // The order matters: the answers map rx_fifo_errors to "overruns" and rx_frame_errors to
    // "frame", and tx_fifo_errors and tx_carrier_errors to the tx "overruns" and "carrier".
    const char* const counters[] = {"rx_packets", "rx_errors", "rx_dropped", "rx_fifo_errors",
                                    "rx_frame_errors", "tx_packets", "tx_errors", "tx_dropped",
                                    "tx_fifo_errors", "tx_carrier_errors", "collisions", "rx_bytes", "tx_bytes"};
    // Counters get consecutive values from base in the array's order. With base 100, rx_packets is
    // 100, collisions is 110, rx_bytes is 111 and tx_bytes is 112, which is what the eth1 test
    // expects.
    unsigned value = base;
    for (const char* counter : counters) writeBoardFile(folder + "statistics/" + counter, std::to_string(value++) + "\n");
}

// A null pointer leaves that log unwritten, so the fixtures can lack a running day, a total or a
// history.
void writeTraffic(const std::string& name, const char* today, const char* total, const char* history) {
    const std::string folder = "/var/config/traffic/" + name;
    if (today != nullptr) writeBoardFile(folder + "/today/today.log", today);
    if (total != nullptr) writeBoardFile(folder + "/total/total.log", total);
    if (history != nullptr) writeBoardFile(folder + "/history/history.log", history);
}

// Adds three interfaces, a failing pidof and the traffic logs of five interfaces to the logged-in
// API setup.
class ApiStatistics : public LoggedInApi {
protected:
    // The base setup runs first, so these files are added to a root that is already prepared.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // eth0 belongs to the LAN bridge (as the default interfaces have it);
        // eth1 is no interface of the settings and keeps its own address.
        writeInterface("eth1", "0x1003", "addr=10.0.0.2\nmask=255.255.255.0\nbcast=10.0.0.255\n", "1500", 100);
        // Base 200 gives eth0 rx packets 200 and tx bytes 212. Its MTU of 1400 differs from br0's
        // 1500, so the test can tell eth0's own values from its bridge's.
        writeInterface("eth0", "0x1003", "", "1400", 200);
        // Base 300 lets the lan0 answer be recognised by its rx packets of 300.
        writeInterface("br0", "0x1043", "addr=192.168.2.1\nmask=255.255.255.0\nbcast=192.168.2.255\n", "1500", 300);
        // The device-management client is not running.
        installRecordingTool("/usr/bin/pidof", "", 1);

        // The running day's date also has a history entry carrying an extra "note". The traffic
        // test expects totals of 100+10 and 200+20, and that entry's counts replaced by 10 and 20.
        writeTraffic("eth0", R"({"date": "12/14/2026", "rx": 10, "tx": 20})", R"({"rx": 100, "tx": 200})",
                     R"({"history": [{"date": "12/13/2026", "rx": 1, "tx": 2},
                                     {"date": "12/14/2026", "rx": 3, "tx": 4, "note": "kept"}]})");
        // There is no total file, so eth1's totals equal the running day alone: 10 and 20.
        writeTraffic("eth1", R"({"date": "12/14/2026", "rx": 10, "tx": 20})", nullptr,
                     R"({"history": [{"date": "12/13/2026", "rx": 1, "tx": 2}]})");
        // There is no history, so pppHistory is built only from the running day.
        writeTraffic("ppp0", R"({"date": "12/14/2026", "rx": 7, "tx": 8})", R"({"rx": 100, "tx": 200})", nullptr);
        // The running day lacks "tx", and the test expects the empty history to stay empty.
        writeTraffic("swi8", R"({"date": "12/14/2026", "rx": 7})", nullptr, R"({"history": []})");
        // Only a total exists, so the running day's counts read as 0 and the totals as 5 and 6.
        writeTraffic("wlan0", nullptr, R"({"rx": 5, "tx": 6})", nullptr);
    }

    // Goes through send, the logged-in browser's path, and keeps only the reply envelope.
    Json::Value get(const std::string& path) { return send("GET", path).envelope; }
    // A non-200 answer is a non-fatal failure. The caller then gets whatever "result" holds,
    // usually null.
    Json::Value result(const std::string& path) {
        const Json::Value envelope = get(path);
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << envelope.toStyledString();
        return envelope["result"];
    }
    // Goes over the rig's local socket, the way programs on the device reach the API. No browser
    // session is involved.
    Json::Value local(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, "/api/" + path, body).envelope;
    }
    // Maps the board path into the test root before checking it.
    static bool exists(const std::string& boardPath) { return NRV::System::fileExists(mapIntoRoot(boardPath)); }
};

TEST_F(ApiStatistics, ListsItsKeysInByteOrderAndRefusesUnknownOnes) {
    // The list is in byte order, so "radioFwuStatus" comes before "radioPdpConfStatic" and
    // "radioSimStatus". The list holds no per-interface keys such as "eth1", although those still
    // answer further down.
    EXPECT_EQ(parse(R"(["battery", "bluetooth", "cpu", "dashboard", "dns", "docker", "gps", "gre", "iface",
                        "ifaceHistory", "ifaceTotal", "ipsec", "ipsecLinkStatus", "lan0", "lora", "loraNodes",
                        "memory", "modbus", "ovpn", "packages", "radio", "radioFwuStatus", "radioPdpConfStatic",
                        "radioSimStatus", "remoteManagement", "serial", "service", "storage"])"),
              result("stats"));

    // "ppp0" is no old key: only "ppp" is.
    for (const char* path : {"stats/foo", "stats/ppp0", "stats/ppp0Total"}) {
        // An unknown key gets 400 and "unknown action", and the envelope has no "result" member at
        // all.
        const Json::Value envelope = get(path);
        EXPECT_EQ(400, envelope["code"].asInt()) << path;
        EXPECT_EQ("unknown action", envelope["error"].asString()) << path;
        EXPECT_FALSE(envelope.isMember("result")) << path;
    }
    // Gatherers that need an interface name.
    for (const char* path : {"stats/iface", "stats/ifaceTotal", "stats/ifaceHistory"}) {
        // The interface gatherers without a name are refused with the same 400 and text.
        const Json::Value envelope = get(path);
        EXPECT_EQ(400, envelope["code"].asInt()) << path;
        EXPECT_EQ("unknown action", envelope["error"].asString()) << path;
        EXPECT_TRUE(envelope["result"].isNull()) << path;
    }
    // An interface the gatherer does not know is no error.
    const Json::Value unknown = get("stats/iface/eth9");
    EXPECT_EQ(200, unknown["code"].asInt());
    EXPECT_TRUE(unknown["result"].isNull());
}

TEST_F(ApiStatistics, RefusesTheVerbsItDoesNotHandle) {
    // Each refused verb has its own expected text, which names the verb in lower case.
    const struct {
        const char* method;
        const char* path;
        const char* body;
        const char* error;
    } cases[] = {
        {"PUT", "stats/remoteManagement", R"({"status": "connected"})", "StatisticsController does not handle put."},
        {"POST", "stats/remoteManagement", R"({"status": "connected"})", "StatisticsController does not handle post."},
        {"DELETE", "stats/ethHistory/eth0", "", "StatisticsController does not handle delete."},
        {"DELETE", "stats", "", "StatisticsController does not handle delete."},
    };
    for (const auto& c : cases) {
        // Browser requests go through send. The PUT and POST bodies are well-formed, so the 405
        // comes from the verb alone.
        const Json::Value envelope = send(c.method, c.path, c.body).envelope;
        EXPECT_EQ(405, envelope["code"].asInt()) << c.method << " " << c.path;
        EXPECT_EQ(c.error, envelope["error"].asString()) << c.method << " " << c.path;
    }
    // The refused PUT changed nothing.
    EXPECT_EQ("unknown", result("stats/remoteManagement")["remoteManagement"]["lastConnected"].asString());
}

TEST_F(ApiStatistics, LocalProgramsReportTheRemoteManagementState) {
    const Json::Value initial = result("stats/remoteManagement");
    // intervalSeconds is copied from the answer itself, so only the two "unknown" members are
    // fixed here.
    EXPECT_EQ(parse(R"({"remoteManagement": {"lastConnected": "unknown", "status": "unknown",
                                             "intervalSeconds": )" +
                    initial["remoteManagement"]["intervalSeconds"].toStyledString() + "}}"),
              initial);

    // Only the local socket may report this state.
    const Json::Value put = local("PUT", "stats/remoteManagement",
                                  R"({"lastConnected": "2026-12-14 03:00:00", "status": "connected",
                                      "intervalSeconds": 120})");
    EXPECT_EQ(200, put["code"].asInt()) << put.toStyledString();
    // lastConnected and intervalSeconds are taken as sent.
    const Json::Value state = result("stats/remoteManagement")["remoteManagement"];
    EXPECT_EQ("2026-12-14 03:00:00", state["lastConnected"].asString());
    EXPECT_EQ(120, state["intervalSeconds"].asInt());
    // vantrod does not run, so nobody vouches for "connected".
    EXPECT_EQ("unknown", state["status"].asString());

    // The command is the last path element.
    const Json::Value unknown = local("PUT", "stats/remoteManagement/x", R"({"status": "connected"})");
    // The extra element "x" is taken as the command, and it is refused with 500.
    EXPECT_EQ(500, unknown["code"].asInt());
    EXPECT_EQ("unknown command", unknown["error"].asString());
}

TEST_F(ApiStatistics, InterfacesShowCountersFlagsAndTheirBridgesAddress) {
    // The flags object eth1 and eth0 are expected to show; both are written with the same flags
    // value.
    const Json::Value flags1003 = parse(R"({"up": true, "lower_up": true, "loopback": false, "broadcast": true,
        "point_to_point": false, "multicast": true, "dynamic": false, "no_arp": false, "all_multi": false,
        "promisc": false})");
    // eth1's address comes from its own ipv4 fixture, and its counters from base 100.
    const Json::Value own = result("stats/iface/eth1");
    EXPECT_EQ(parse(R"({"ip": "10.0.0.2", "mask": "255.255.255.0", "mtu": "1500",
        "rx": {"packets": "100", "errors": "101", "dropped": "102", "overruns": "103", "frame": "104",
               "bytes": "111"},
        "tx": {"packets": "105", "errors": "106", "dropped": "107", "overruns": "108", "carrier": "109",
               "collisions": "110", "queueLength": "1000", "bytes": "112"}})")
                  .toStyledString(),
              [&] {
                  // The comparison is done as styled text without "flags", so a mismatch prints
                  // both sides readably. The flags are checked on their own next.
                  Json::Value withoutFlags = own;
                  withoutFlags.removeMember("flags");
                  return withoutFlags.toStyledString();
              }());
    EXPECT_EQ(flags1003, own["flags"]);
    // The old key and a further path element answer the same.
    EXPECT_EQ(own, result("stats/eth1"));
    EXPECT_EQ(own, result("stats/iface/eth1/item"));

    // eth0 has no address of its own: it shows br0's, with its own counters.
    const Json::Value member = result("stats/eth0");
    EXPECT_EQ("192.168.2.1", member["ip"].asString());
    EXPECT_EQ("255.255.255.0", member["mask"].asString());
    EXPECT_EQ("1400", member["mtu"].asString());
    // Both come from base 200: rx_packets is the first counter, and tx_bytes is the thirteenth,
    // 200+12.
    EXPECT_EQ("200", member["rx"]["packets"].asString());
    EXPECT_EQ("212", member["tx"]["bytes"].asString());
    EXPECT_EQ(flags1003, member["flags"]);

    // lan0 answers with br0's address and counters.
    const Json::Value lan = result("stats/lan0");
    EXPECT_EQ("192.168.2.1", lan["ip"].asString());
    EXPECT_EQ("300", lan["rx"]["packets"].asString());
    EXPECT_EQ(parse(R"({"up": true, "lower_up": true, "loopback": false, "broadcast": true,
        "point_to_point": false, "multicast": true, "dynamic": false, "no_arp": false, "all_multi": false,
        "promisc": false})"),
              lan["flags"]);

    // A wired interface the board does not have: flags unreadable, no answer.
    EXPECT_TRUE(result("stats/iface/eth2").isNull());
}

TEST_F(ApiStatistics, TrafficAddsTheRunningDayByNewAndOldPaths) {
    // Each case pairs a path with the full answer it must give. The new paths and the old key
    // forms are mixed in.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"stats/ifaceTotal/eth0", R"({"todayRx": 10, "todayTx": 20, "totalRx": 110, "totalTx": 220})"},
        {"stats/eth0Total", R"({"todayRx": 10, "todayTx": 20, "totalRx": 110, "totalTx": 220})"},
        {"stats/eth1Total", R"({"todayRx": 10, "todayTx": 20, "totalRx": 10, "totalTx": 20})"},
        {"stats/wlan0Total", R"({"todayRx": 0, "todayTx": 0, "totalRx": 5, "totalTx": 6})"},
        {"stats/ifaceTotal/eth9", R"({"todayRx": 0, "todayTx": 0, "totalRx": 0, "totalTx": 0})"},
        {"stats/pppTotal", R"({"todayRx": 7, "todayTx": 8, "totalRx": 107, "totalTx": 208})"},
        // The entry of the running day takes its counts; its other members stay.
        {"stats/ifaceHistory/eth0", R"({"history": [{"date": "12/13/2026", "rx": 1, "tx": 2},
                                                     {"date": "12/14/2026", "rx": 10, "tx": 20, "note": "kept"}]})"},
        {"stats/eth1History", R"({"history": [{"date": "12/13/2026", "rx": 1, "tx": 2},
                                               {"date": "12/14/2026", "rx": 10, "tx": 20}]})"},
        {"stats/pppHistory", R"({"history": [{"date": "12/14/2026", "rx": 7, "tx": 8}]})"},
        // A running day without "tx" is not merged.
        {"stats/swi8History", R"({"history": []})"},
        {"stats/ifaceHistory/eth9", R"({"history": []})"},
    };
    // Each answer is compared as parsed JSON, so member order does not matter.
    for (const auto& c : cases) EXPECT_EQ(parse(c.expected), result(c.path)) << c.path;
}

TEST_F(ApiStatistics, ResetsEmptyTheTrafficFoldersOfTheirInterfaces) {
    // Resetting "ethHistory" empties eth0, eth1 and swi8, and leaves ppp0 and wlan0 alone.
    EXPECT_EQ(200, send("DELETE", "stats/ethHistory").envelope["code"].asInt());
    for (const char* name : {"eth0", "eth1", "swi8"}) {
        for (const char* file : {"today/today.log", "total/total.log", "history/history.log"}) {
            EXPECT_FALSE(exists(std::string("/var/config/traffic/") + name + "/" + file)) << name << " " << file;
        }
    }
    // Only the log files go; the folders stay.
    EXPECT_TRUE(exists("/var/config/traffic/eth0/today"));
    EXPECT_TRUE(exists("/var/config/traffic/ppp0/today/today.log"));
    // Once the files are gone, the totals read zero just as for an interface without logs.
    EXPECT_EQ(parse(R"({"todayRx": 0, "todayTx": 0, "totalRx": 0, "totalTx": 0})"), result("stats/eth0Total"));

    // "cellHistory" clears ppp0's logs, and wlan0's total survives it.
    EXPECT_EQ(200, send("DELETE", "stats/cellHistory").envelope["code"].asInt());
    EXPECT_FALSE(exists("/var/config/traffic/ppp0/today/today.log"));
    EXPECT_FALSE(exists("/var/config/traffic/ppp0/total/total.log"));
    EXPECT_TRUE(exists("/var/config/traffic/wlan0/total/total.log"));

    EXPECT_EQ(200, send("DELETE", "stats/wifiHistory").envelope["code"].asInt());
    EXPECT_FALSE(exists("/var/config/traffic/wlan0/total/total.log"));
}

TEST_F(ApiStatistics, TheLoraResetAsksTheNetworkServerAndReportsItsFailure) {
    installRecordingTool("/usr/bin/radioctl", "", 1);
    const Json::Value failed = send("DELETE", "stats/lora").envelope;
    EXPECT_EQ(500, failed["code"].asInt());
    EXPECT_EQ("statistics reset failed", failed["error"].asString());

    installRecordingTool("/usr/bin/radioctl", "OK\r\n", 0);
    EXPECT_EQ(200, send("DELETE", "stats/lora").envelope["code"].asInt());
    // Both attempts were recorded, the failed one too, and each passed only --stats-reset.
    EXPECT_EQ("--stats-reset\n--stats-reset\n", recordedCalls("radioctl"));
}

}  // namespace ApiStatisticsCases
}  // namespace
