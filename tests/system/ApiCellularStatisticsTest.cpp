// The cellular statistics as the dashboard, the alert daemon and the SNMP
// plug-in read them through lighttpd and the real apiserver: the radio record
// that apiserver collects with the cellctl stand-in, the radio firmware
// upgrade state, the SIM and PDP context texts of cellctl, the PPP link from
// the link scripts' files and the interface fixtures, and the DNS servers.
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
#include "TestJson.h"

namespace {
namespace ApiCellularStatisticsCases {

using namespace NRV::Testing;

using TestJson::compact;

Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
    return value;
}

// ppp0 as the kernel shows it to the ifconfig stand-in.
void writePppInterface() {
    const std::string folder = "/sys/class/net/ppp0/";
    writeBoardFile(folder + "flags", "0x10d1\n");
    writeBoardFile(folder + "carrier", "1\n");
    writeBoardFile(folder + "mtu", "1500\n");
    writeBoardFile(folder + "ipv4", "addr=10.64.1.2\npeer=10.64.64.64\nmask=255.255.255.255\n");
    const char* const counters[] = {"rx_packets", "rx_errors", "rx_dropped", "rx_fifo_errors",
                                    "rx_frame_errors", "tx_packets", "tx_errors", "tx_dropped",
                                    "tx_fifo_errors", "tx_carrier_errors", "collisions", "rx_bytes", "tx_bytes"};
    unsigned value = 10;
    for (const char* counter : counters)
        writeBoardFile(folder + "statistics/" + counter, std::to_string(value++) + "\n");
}

const char* const STATIC_RECORD = R"({"code": "TZH1", "type": "LTE", "model": "LE910-NA1", "firmware": "10.01.100",
    "carrier": "AT&T", "imei": "350000000000001", "imsi": "310170000000001", "mdn": "15555550100",
    "msid": "5555550100", "simCarrierCode": "att", "supportedCellularModes": "2g,3g,4g"})";
const char* const DYNAMIC_RECORD = R"({"roaming": true, "network": "AT&T", "cid": "1A2B", "lac": "3C4D",
    "rssi": 21, "rssidBm": -71, "cellMode": "4g", "service": "LTE"})";

// What the cellctl stand-in prints for "--NAME"; without a fixture it fails.
void writeCellctl(const std::string& name, const std::string& output) {
    writeBoardFile("/fixtures/cellctl/" + name, output);
}

class ApiCellularStatistics : public LoggedInApi {
protected:
    ApiCellularStatistics() = default;
    explicit ApiCellularStatistics(const Settings& settings) : LoggedInApi(settings) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        writeCellctl("static", STATIC_RECORD);
        writeCellctl("dynamic", DYNAMIC_RECORD);
        // The first static collection waits until a test lets it go.
        writeBoardFile(STATIC_GATE, "");
        Json::Value configuration = parse(readBoardFile("/var/config/db.json"));
        // The battery-powered access point, whose radio lists a 2G mode it
        // does not use.
        configuration["system"]["hardwareVersion"] = "BRSAP-0.2";
        configuration["system"]["capabilities"]["battery"] = true;
        // DNS settings with no server of their own yet.
        configuration["dns"]["primary"] = "";
        configuration["dns"]["secondary"] = "";
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);

        // The PPP link scripts' files: up since 4000 s of uptime (the root's
        // kernel uptime is 4242 s).
        writeBoardFile("/var/run/pppstatus.pid", "PPP Link is up\n");
        writeBoardFile("/var/run/pppisup-ppp0.sec", "4000\n");
        writeBoardFile("/var/run/ppp-ppp0.pid", "local-ip=10.64.1.2\nremote-ip=10.64.64.64\nlocal-6ip=fe80::1\n");
        writeBoardFile("/var/run/resolv_ppp0.conf", "nameserver 10.177.0.34\nnameserver 10.177.0.210\n");
        writePppInterface();
        writeBoardFile("/var/run/wan_resolv.conf", "# from the WAN link\n\nnameserver 192.168.1.1\nsearch lan\n");
    }

    Json::Value get(const std::string& path) { return send("GET", path).envelope; }
    Json::Value result(const std::string& path) {
        const Json::Value envelope = get(path);
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << compact(envelope);
        return envelope["result"];
    }
    // Lets the radio's static collections finish, and waits for one.
    void collectRadio() {
        removeBoardPath(STATIC_GATE);
        ASSERT_EQ("TZH1", result("stats/radio/code?apply=now").asString());
    }

    // Closes the gate of the radio's static collections and waits until a
    // collection waits there. Collections run one at a time, so every earlier
    // one has ended, and the held one prints the fixture as it stands when
    // the gate opens: a fixture rewritten meanwhile reaches the next
    // "apply": "now" read, which no collection begun before could answer.
    void holdStaticCollection() {
        const std::string mark = "hold " + std::to_string(++m_holds);
        writeBoardFile(STATIC_GATE, mark + "\n");
        // Every read of the radio asks for a collection.
        ASSERT_TRUE(waitFor(
            [&] {
                get("stats/radio/code");
                return countLines(recordedCalls("cellctl.held"), mark) > 0;
            },
            60000))
            << recordedCalls("cellctl");
    }

    void put(const std::string& path, const std::string& body) {
        const Json::Value envelope = send("PUT", path, body).envelope;
        ASSERT_EQ(200, envelope["code"].asInt()) << path << ": " << compact(envelope);
    }

    static constexpr const char* STATIC_GATE = "/fixtures/cellctl/static.hang";
    int m_holds = 0;
};

TEST_F(ApiCellularStatistics, RadioRecordBeforeAndAfterTheFirstCollection) {
    // Nothing collected yet: the defaults of the radio record.
    EXPECT_EQ("Unknown", result("stats/radio/code").asString());
    EXPECT_EQ("Unknown", result("stats/radio/imei").asString());

    collectRadio();
    const Json::Value record = result("stats/radio");
    EXPECT_EQ("LE910-NA1", record["model"].asString());
    EXPECT_EQ("4g", record["cellMode"].asString());
    EXPECT_TRUE(record["roaming"].asBool());
    EXPECT_FALSE(record["timestamp"].asString().empty());
    EXPECT_FALSE(record.isMember("expired"));
    EXPECT_EQ(21, result("stats/radio/rssi").asInt());  // the alert daemon's path

    // Without "apply": "now" the answer comes from the cache at once; with it
    // the gatherer waits for the radio's next collection.
    holdStaticCollection();
    writeCellctl("static", Json::writeString(Json::StreamWriterBuilder(), [] {
                     Json::Value changed = parse(STATIC_RECORD);
                     changed["code"] = "W9K3";
                     return changed;
                 }()));
    EXPECT_EQ("TZH1", result("stats/radio/code").asString());
    removeBoardPath(STATIC_GATE);
    EXPECT_EQ("W9K3", result("stats/radio/code?apply=now").asString());

    // A member the radio no longer reports stays in the cache; the record of
    // this very lookup ("radioStatsLast") lacks it.
    holdStaticCollection();
    writeCellctl("static", R"({"code": "W9K3"})");
    removeBoardPath(STATIC_GATE);
    EXPECT_EQ("LE910-NA1", result("stats/radio/model?apply=now").asString());
    EXPECT_TRUE(result("stats/radio/model?apply=now&radioStatsLast=true").isNull());
    EXPECT_EQ("LE910-NA1", result("stats/radio/model?radioStatsLast=false").asString());
}

TEST_F(ApiCellularStatistics, TheBatteryAccessPointDropsTheTwoGModeAndUnknownPathsAreNull) {
    collectRadio();
    EXPECT_EQ("3g,4g", result("stats/radio")["supportedCellularModes"].asString());
    EXPECT_EQ("3g,4g", result("stats/radio/supportedCellularModes").asString());
    for (const char* path : {"stats/radio/nothing", "stats/radio/code/more", "stats/radio/supportedCellularModes/0"}) {
        const Json::Value envelope = get(path);
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << compact(envelope);
        EXPECT_TRUE(envelope["result"].isNull()) << path << ": " << compact(envelope);
    }
}

// The radio's signal data expire after a period of their own (3 s here
// rather than the board's 10 s, so that the test need not wait it out).
class ApiCellularRadioExpiry : public ApiCellularStatistics {
protected:
    ApiCellularRadioExpiry() : ApiCellularStatistics(shortRadioPeriod()) {}

    static Settings shortRadioPeriod() {
        Settings settings;
        settings.rig.extraApiArguments = {"--radio-dynamic-period", "3000"};
        return settings;
    }
};

TEST_F(ApiCellularRadioExpiry, RadioDataIsMarkedExpiredWhileCollectionsHang) {
    collectRadio();
    writeBoardFile(STATIC_GATE, "");
    writeBoardFile("/fixtures/cellctl/dynamic.hang", "");
    // The dynamic data counts as old a period after its last collection.
    EXPECT_TRUE(waitFor([this] { return result("stats/radio/expired").asBool(); }, 60000));
    EXPECT_TRUE(result("stats/ppp")["expired"].asBool());
    EXPECT_EQ("TZH1", result("stats/radio/code").asString());

    removeBoardPath(STATIC_GATE);
    removeBoardPath("/fixtures/cellctl/dynamic.hang");
    EXPECT_FALSE(result("stats/radio?apply=now").isMember("expired"));
    // Waiting for a collection of its own: the link's tools may take longer
    // than the short period on a loaded machine.
    EXPECT_FALSE(result("stats/ppp?apply=now").isMember("expired"));
}

TEST_F(ApiCellularStatistics, SimAndPdpContextTextsOfTheRadioTool) {
    const char* const SIM = R"({"state": "READY", "iccid": "8901170000000000001", "pinRetries": 3})";
    const char* const PDP = R"([{"id": 1, "apn": "broadband", "ipMode": "IP"}, {"id": 2, "apn": "ims"}])";
    const struct {
        const char* tool;
        const char* output;  // nullptr: the tool fails
        const char* path;
        int code;
        const char* answer;  // the result, or the error text
    } cases[] = {
        {"sim-status", SIM, "stats/radioSimStatus", 200, SIM},
        {"sim-status", SIM, "stats/radioSimStatus/state", 200, SIM},
        {"sim-status", "SIM not inserted", "stats/radioSimStatus", 500, "Unable to determine the SIM card status"},
        {"sim-status", "{\"state\": 1} trailing", "stats/radioSimStatus", 500,
         "Unable to determine the SIM card status"},
        {"sim-status", nullptr, "stats/radioSimStatus", 500, "Unable to determine the SIM card status"},
        {"pdp-conf-static", PDP, "stats/radioPdpConfStatic", 200, PDP},
        {"pdp-conf-static", PDP, "stats/radioPdpConfStatic/1/apn", 200, "\"ims\""},
        {"pdp-conf-static", PDP, "stats/radioPdpConfStatic/2", 404, "PDP context [2] data not found"},
        {"pdp-conf-static", PDP, "stats/radioPdpConfStatic/0/user", 404, "PDP context [0/user] data not found"},
        {"pdp-conf-static", "[1, 2", "stats/radioPdpConfStatic", 500,
         "Unable to determine the list of configured PDP contexts"},
        {"pdp-conf-static", nullptr, "stats/radioPdpConfStatic", 500,
         "Unable to determine the list of configured PDP contexts"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.path + std::string(" ") + (row.output != nullptr ? row.output : "(fails)"));
        removeBoardPath(std::string("/fixtures/cellctl/") + row.tool);
        if (row.output != nullptr) writeCellctl(row.tool, row.output);
        const Json::Value envelope = get(row.path);
        EXPECT_EQ(row.code, envelope["code"].asInt()) << compact(envelope);
        if (row.code == 200)
            EXPECT_EQ(parse(row.answer), envelope["result"]) << compact(envelope);
        else
            EXPECT_EQ(row.answer, envelope["error"].asString()) << compact(envelope);
    }
    EXPECT_NE(std::string::npos, readBoardFile("/calls/cellctl.log").find("--sim-status\n"));
}

TEST_F(ApiCellularStatistics, RadioFirmwareUpgradeStatusBeforeAnyRun) {
    EXPECT_EQ(parse(R"({"state": "IDLE", "lastResult": "UNKNOWN"})"), result("stats/radioFwuStatus"));
}

TEST_F(ApiCellularStatistics, PppLinkByNewAndOldPaths) {
    collectRadio();
    Json::Value link = result("stats/iface/ppp0?apply=now");
    ASSERT_TRUE(link.isObject()) << compact(link);
    EXPECT_EQ("PPP Link is up", link["link"].asString());
    EXPECT_EQ("10.64.1.2", link["ip"].asString());
    EXPECT_EQ("255.255.255.255", link["mask"].asString());
    EXPECT_EQ("1500", link["mtu"].asString());
    EXPECT_EQ("21", link["rx"]["bytes"].asString());
    EXPECT_EQ("22", link["tx"]["bytes"].asString());
    EXPECT_TRUE(link["flags"]["up"].asBool());
    EXPECT_TRUE(link["flags"]["point_to_point"].asBool());
    EXPECT_EQ(242u, link["uptime"].asUInt64());
    EXPECT_EQ("10.64.1.2", link["localIp"].asString());
    EXPECT_EQ("10.64.64.64", link["remoteIp"].asString());
    EXPECT_EQ("fe80::1", link["localIp6"].asString());
    EXPECT_EQ("Not Acquired", link["remoteIp6"].asString());
    EXPECT_EQ(parse(R"(["10.177.0.34", "10.177.0.210"])"), link["dnsServers"]);
    // The radio's side of the link.
    EXPECT_EQ("4g", link["cellularMode"].asString());
    EXPECT_TRUE(link["roaming"].asBool());
    EXPECT_EQ("21", link["rssi"].asString());
    EXPECT_EQ("-71", link["rssiDbm"].asString());
    EXPECT_EQ("15555550100", link["number"].asString());
    EXPECT_EQ("1A2B", link["tower"].asString());
    EXPECT_EQ("3C4D", link["areaCode"].asString());
    EXPECT_FALSE(link.isMember("expired"));
    EXPECT_FALSE(link["timestamp"].asString().empty());

    // The old path answers the same; only the radio's time stamp may move on.
    Json::Value old = result("stats/ppp");
    link.removeMember("timestamp");
    old.removeMember("timestamp");
    EXPECT_EQ(compact(link), compact(old));
}

TEST_F(ApiCellularStatistics, DnsServersComeFromTheSettingsElseFromTheWanResolver) {
    EXPECT_EQ(parse(R"({"servers": ["192.168.1.1"]})"), result("stats/dns"));

    put("dns", R"({"primary": "9.9.9.9"})");
    EXPECT_EQ(parse(R"({"servers": ["9.9.9.9"]})"), result("stats/dns"));
    put("dns", R"({"primary": "", "secondary": "1.0.0.1"})");
    EXPECT_EQ(parse(R"({"servers": ["1.0.0.1"]})"), result("stats/dns"));
    put("dns", R"({"primary": "9.9.9.9"})");
    EXPECT_EQ(parse(R"({"servers": ["9.9.9.9", "1.0.0.1"]})"), result("stats/dns"));

    put("dns", R"({"primary": "", "secondary": ""})");
    removeBoardPath("/var/run/wan_resolv.conf");
    EXPECT_EQ(parse(R"({"servers": []})"), result("stats/dns"));
}

}  // namespace ApiCellularStatisticsCases
}  // namespace
