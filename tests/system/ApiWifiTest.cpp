// Wi-Fi through the web server as a logged-in administrator: the settings
// with their checks, the background scan with its annotated list, the chip
// facts by hardware version, applying, and the Wi-Fi client and access point
// statistics. The wireless tools are recording stand-ins answering from
// fixtures in the root.
#include <json/json.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiWifiCases {

using namespace NRV::Testing;

// Upper bound for waitFor polls on background work.
const int WAIT_MS = 30000;

// Raw output of the scan script. The test checks that it reaches scanfold's stdin unchanged.
const char* const SCAN_OUTPUT = "BSS 00:11:22:33:44:01(on wlan0)\n\tSSID: office\n";

// What the scan tool makes of a scan: one access point per security case.
const char* const SCAN_LIST = R"([
    {"mac": "00:11:22:33:44:01", "ssid": "office", "capability": "ESS Privacy",
     "rsn": {"authenticationSuites": "PSK", "groupCipher": "CCMP", "pairwiseCiphers": "CCMP"}, "wpa": {}},
    {"mac": "00:11:22:33:44:02", "ssid": "lab", "rsn": {}},
    {"mac": "00:11:22:33:44:03", "wpa": {"authenticationSuites": "PSK"}, "wps": {"deviceName": "printer"}},
    {"mac": "00:11:22:33:44:04", "eap": {}},
    {"ssid": "old", "capability": "ESS Privacy"},
    {"capability": "ESS"}
])";

// The list the API answers: mode, name and summary added.
const char* const ANNOTATED_LIST = R"([
    {"mac": "00:11:22:33:44:01", "ssid": "office", "capability": "ESS Privacy",
     "rsn": {"authenticationSuites": "PSK", "groupCipher": "CCMP", "pairwiseCiphers": "CCMP"}, "wpa": {},
     "mode": "WPA/WPA2-PSK", "name": "Office network",
     "summary": {"mac": "00:11:22:33:44:01", "ssid": "office", "proto": "WPA RSN", "key_mgmt": "WPA-PSK",
                 "group": "CCMP", "pairwise": "CCMP", "mode": "WPA/WPA2-PSK", "name": "Office network"}},
    {"mac": "00:11:22:33:44:02", "ssid": "lab", "rsn": {}, "mode": "ALL-MODES", "name": "lab",
     "summary": {"mac": "00:11:22:33:44:02", "ssid": "lab", "proto": "RSN",
                 "key_mgmt": "WPA-EAP WPA-PSK IEEE8021X NONE", "group": "CCMP TKIP WEP104 WEP40",
                 "pairwise": "CCMP TKIP", "mode": "ALL-MODES", "name": "lab"}},
    {"mac": "00:11:22:33:44:03", "wpa": {"authenticationSuites": "PSK"}, "wps": {"deviceName": "printer"},
     "mode": "WPA-PSK", "name": "printer",
     "summary": {"mac": "00:11:22:33:44:03", "proto": "WPA", "key_mgmt": "WPA-PSK",
                 "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "WPA-PSK", "name": "printer"}},
    {"mac": "00:11:22:33:44:04", "eap": {}, "mode": "EAP - NOT SUPPORTED", "name": "00:11:22:33:44:04",
     "summary": {"mac": "00:11:22:33:44:04", "key_mgmt": "NONE", "group": "CCMP TKIP WEP104 WEP40",
                 "pairwise": "CCMP TKIP", "mode": "EAP - NOT SUPPORTED", "name": "00:11:22:33:44:04"}},
    {"ssid": "old", "capability": "ESS Privacy", "mode": "WEP", "name": "old",
     "summary": {"ssid": "old", "key_mgmt": "NONE", "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP",
                 "mode": "WEP", "name": "old"}},
    {"capability": "ESS", "mode": "NONE", "name": "unknown",
     "summary": {"key_mgmt": "NONE", "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE",
                 "name": "unknown"}}
])";

// Its mac matches the first scanned access point, which the annotated list therefore calls "Office
// network". The other entries fall back to their ssid, WPS device name, mac or "unknown".
const char* const SAVED_NETWORKS = R"([
    {"name": "Office network", "ssid": "office", "mac": "00:11:22:33:44:01",
     "security": {"mode": "WPA2-PSK", "psk": "office-key", "username": "", "password": ""}}
])";

// One interface as the kernel and the ifconfig stand-in show it.
void writeInterface(const std::string& name, const std::string& address, const std::string& ipv4) {
    // An empty ipv4 removes the address file, so the interface shows no IP. rx_bytes is always
    // 4096, which the access point test reads back.
    const std::string folder = "/sys/class/net/" + name + "/";
    writeBoardFile(folder + "flags", "0x1003\n");
    writeBoardFile(folder + "carrier", "1\n");
    writeBoardFile(folder + "address", address + "\n");
    if (ipv4.empty()) removeBoardPath(folder + "ipv4");
    else writeBoardFile(folder + "ipv4", ipv4);
    writeBoardFile(folder + "statistics/rx_bytes", "4096\n");
}

// hardwareVersion and hasWifi are virtual so subclasses change what prepareRoot writes into
// db.json.
class ApiWifi : public LoggedInApi {
protected:
    // The board's hardware version and whether it has Wi-Fi.
    virtual std::string hardwareVersion() const { return "GWX7-0.1"; }
    virtual bool hasWifi() const { return true; }

    // Clears the canned answers and call logs of the four tools, so every test starts with no
    // fixtures and empty logs.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        for (const char* tool : {"wireless-conf", "scanfold", "iw", "iwpriv"}) {
            removeBoardPath(std::string("/fixtures/") + tool);
            removeBoardPath(std::string("/calls/") + tool + ".log");
        }
        removeBoardPath("/calls/scanfold.stdin");
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        // Starts from the shipped Wi-Fi section, which later checks rely on (client mode WAN,
        // access point security NONE).
        configuration["wifi"] = shipped["wifi"];
        // A saved network that names an access point by its address.
        configuration["wifi"]["client"]["savedNetworks"] = parseJsonBody(SAVED_NETWORKS);
        configuration["system"]["capabilities"]["wifi"] = hasWifi();
        configuration["system"]["hardwareVersion"] = hardwareVersion();
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    Json::Value result(const std::string& path) { return envelope("GET", path)["result"]; }

    // Compares only the code and error fields of an envelope.
    void expectRefusal(const Json::Value& answer, int code, const std::string& error) {
        EXPECT_EQ(code, answer["code"].asInt()) << answer.toStyledString();
        EXPECT_EQ(error, answer["error"].asString());
    }
};

TEST_F(ApiWifi, SettingsAreCheckedWithTheirTexts) {
    // 165 is in this list and accepted, while 15 is refused.
    const std::string channels =
        "number channel must be from list [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 34 36 40 44 48 52 56 60 64 100 104 "
        "108 112 116 120 124 128 132 136 140 149 153 157 161 165 184 188 192 196 ]";
    // "#gateway" is refused for its leading #, while an empty ssid is accepted.
    const std::string ssid =
        "ssid cannot contain ?, \", $, [, \\, ] and +, start with !, # or ; or exceed 32 characters in length.";
    const struct {
        const char* body;
        int code;
        std::string error;
    } cases[] = {
        {R"({"ap": {"maxClients": 64}})", 200, ""},
        {R"({"ap": {"maxClients": 65}})", 400, "[maxClients] can not be greater than 64"},
        {R"({"ap": {"channel": "165"}})", 200, ""},
        {R"({"ap": {"channel": "15"}})", 400, channels},
        {R"({"ap": {"ssid": "#gateway"}})", 400, ssid},
        {R"({"ap": {"ssid": ""}})", 200, ""},
        {R"({"client": {"mode": "lan"}})", 400, "[mode] must be LAN or WAN"},
        {R"({"client": {"savedNetworks": [{"name": "n", "ssid": "", "security": {"mode": "NONE", "psk": "",
            "username": "", "password": ""}}]}})", 400, "Saved Network SSID cannot be blank."},
        {R"({"ap": {"security": {"mode": "WPA3-SAE"}}})", 400,
         "[mode] must be WEP, WPA-PSK, WPA2-PSK, or WPA/WPA2-PSK"},
        {R"({"ap": {"security": {"algorithm": "CCMP"}}})", 400, "[algorithm] must be TKIP, AES, or TKIP+AES"},
        {R"({"ap": {"security": {"mode": "NONE", "algorithm": "TKIP+AES"}}})", 200, ""},
    };
    // The rows run in order against one stored configuration: accepted rows change it and refused
    // rows must not.
    for (const auto& c : cases) {
        // Adds the request body to every failure message of this iteration.
        SCOPED_TRACE(c.body);
        const Json::Value answer = envelope("PUT", "wifi", c.body);
        EXPECT_EQ(c.code, answer["code"].asInt()) << answer.toStyledString();
        EXPECT_EQ(c.error, answer["error"].asString());
    }
    // Refused changes left nothing behind.
    const Json::Value ap = result("wifi/ap");
    // 64 was stored by the first row and 65 was refused; channel and ssid come from their accepted
    // rows.
    EXPECT_EQ(64, ap["maxClients"].asInt());
    EXPECT_EQ("165", ap["channel"].asString());
    EXPECT_EQ("", ap["ssid"].asString());
    // NONE comes from the last row, whose accepted algorithm value is left unchecked.
    EXPECT_EQ("NONE", ap["security"]["mode"].asString());
    // Lowercase "lan" was refused, so the shipped mode stays.
    EXPECT_EQ("WAN", result("wifi/client/mode").asString());
    // The blank-SSID list was refused, so the list written by prepareRoot remains.
    EXPECT_EQ(parseJsonBody(SAVED_NETWORKS), result("wifi/client/savedNetworks"));

    // The unknown path appears in the 404 text.
    expectRefusal(envelope("GET", "wifi/nothing"), 404, "Wifi [wifi/nothing] data not found");
}

TEST_F(ApiWifi, NetworksInRangeAreScannedInTheBackground) {
    // wireless-conf prints SCAN_OUTPUT and scanfold turns it into SCAN_LIST.
    writeBoardFile("/fixtures/wireless-conf/scan", SCAN_OUTPUT);
    writeBoardFile("/fixtures/scanfold/output", SCAN_LIST);
    // Before any list was asked for, the settings show none, although the
    // client is enabled.
    ASSERT_EQ(200, envelope("PUT", "wifi", R"({"client": {"enabled": true}})")["code"].asInt());
    const Json::Value before = result("wifi");
    EXPECT_EQ(parseJsonBody("[]"), before["networks"]);
    // An empty call log shows no scan has run yet.
    EXPECT_EQ("", readBoardFile("/calls/wireless-conf.log"));

    // The first scan waits until the test lets it finish: the answer does not.
    writeBoardFile("/fixtures/wireless-conf/scan.hang", "");
    // While the scan hangs, the request still answers at once with an empty list.
    EXPECT_EQ(parseJsonBody("[]"), result("wifi/networks"));
    // Releasing the hang lets the background scan finish. The annotated list then shows up within
    // WAIT_MS.
    removeBoardPath("/fixtures/wireless-conf/scan.hang");
    const Json::Value annotated = parseJsonBody(ANNOTATED_LIST);
    ASSERT_TRUE(waitFor([&] { return result("wifi/networks") == annotated; }, WAIT_MS))
        << result("wifi/networks").toStyledString();
    // The script's scan went to the tool through the pipe.
    EXPECT_EQ(0u, readBoardFile("/calls/wireless-conf.log").find("scan\n"));
    EXPECT_EQ(0u, readBoardFile("/calls/scanfold.log").find("--stdin\n"));
    EXPECT_EQ(0u, readBoardFile("/calls/scanfold.stdin").find(SCAN_OUTPUT));

    // The settings carry the list while the client is enabled, unless the
    // request says "noscan".
    const Json::Value settings = result("wifi");
    EXPECT_EQ(annotated, settings["networks"]);
    // Chip facts for the default version GWX7-0.1. dual_band is also checked to be a real boolean
    // and not just a false-like value.
    EXPECT_EQ("mt7622", settings["chipType"].asString());
    EXPECT_EQ(false, settings["dual_band"].asBool());
    EXPECT_TRUE(settings["dual_band"].isBool());
    // noscan empties the list even while the client is enabled.
    EXPECT_EQ(parseJsonBody("[]"), result("wifi?noscan=1")["networks"]);
    ASSERT_EQ(200, envelope("PUT", "wifi", R"({"client": {"enabled": false}})")["code"].asInt());
    EXPECT_EQ(parseJsonBody("[]"), result("wifi")["networks"]);
    // Nothing of it is stored.
    const Json::Value stored = parseJsonBody(readBoardFile("/var/config/db.json"))["wifi"];
    EXPECT_FALSE(stored.isMember("networks"));

    // A tool that prints no list leaves an empty one.
    writeBoardFile("/fixtures/scanfold/output", "scan failed\n");
    ASSERT_TRUE(waitFor([&] { return result("wifi/networks") == parseJsonBody("[]"); }, WAIT_MS));
}

TEST_F(ApiWifi, ApplyingRestartsTheWirelessScript) {
    const Json::Value put = envelope("PUT", "wifi?apply=now", R"({"ap": {"enabled": true}})");
    ASSERT_EQ(200, put["code"].asInt()) << put.toStyledString();
    // The log must be exactly one restart call, so apply=now runs nothing else.
    ASSERT_TRUE(waitFor([] { return readBoardFile("/calls/wireless-conf.log") == "restart\n"; }, WAIT_MS));
}

// The client's statistics in each of its states.
TEST_F(ApiWifi, ClientStatisticsReportTheClientState) {
    // Countries come from the "country XX:" line of reg_get, so every row expects DE.
    writeInterface("wlan0", "02:4e:52:26:60:10", "addr=192.168.10.57\nmask=255.255.255.0\n");
    writeBoardFile("/fixtures/iw/reg_get", "global\ncountry DE: DFS-ETSI\n");
    // iw link output. The linked rows expect exactly its mac, SSID and signal.
    const std::string connected = "Connected to 00:11:22:33:44:01 (on wlan0)\n\tSSID: office\n\tsignal: -48 dBm\n";
    // The rows run in order and share settings. A row with an empty client body keeps the previous
    // row's configuration: an enabled client with one saved network.
    const struct {
        const char* label;
        const char* client;    // PUT body
        const char* link;      // iw output; null: iw fails
        bool address;          // wlan0 has an IPv4 address
        const char* status;
        bool linked;           // the answer shows the link
    } cases[] = {
        {"client off", R"({"client": {"enabled": false}})", connected.c_str(), true, "Wifi client is not enabled",
         false},
        {"no saved network", R"({"client": {"enabled": true, "savedNetworks": []}})", connected.c_str(), true,
         "No saved networks", true},
        {"iw fails", R"({"client": {"savedNetworks": [{"name": "n", "ssid": "s", "security": {"mode": "NONE",
            "psk": "", "username": "", "password": ""}}]}})", nullptr, true, "No available network", false},
        {"not connected", "", "Not connected.\n", true, "Not connected", false},
        {"connected", "", connected.c_str(), true, "Connected", true},
        {"connected without an address", "", connected.c_str(), false, "Connecting...", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty body skips the PUT, so the settings carry over.
        if (c.client[0] != '\0') {
            ASSERT_EQ(200, envelope("PUT", "wifi", c.client)["code"].asInt());
        }
        // Without the fixture file the iw call fails, which gives "No available network".
        if (c.link != nullptr) writeBoardFile("/fixtures/iw/wlan0_link", c.link);
        else removeBoardPath("/fixtures/iw/wlan0_link");
        writeInterface("wlan0", "02:4e:52:26:60:10", c.address ? "addr=192.168.10.57\nmask=255.255.255.0\n" : "");
        // Cleared so the check below sees only this request's iw calls.
        removeBoardPath("/calls/iw.log");

        const Json::Value stats = result("stats/iface/wlan0");
        EXPECT_EQ(c.status, stats["status"].asString()) << stats.toStyledString();
        EXPECT_EQ("DE", stats["countryCode"].asString());
        EXPECT_TRUE(stats["flags"]["up"].asBool());
        EXPECT_EQ(c.address ? "192.168.10.57" : "", stats["ip"].asString());
        EXPECT_EQ(c.linked, stats.isMember("link"));
        if (c.linked) {
            EXPECT_EQ(parseJsonBody(R"({"mac": "00:11:22:33:44:01", "SSID": "office", "signal": "-48 dBm"})"),
                      stats["link"]);
        }
        const bool asked = readBoardFile("/calls/iw.log").find("wlan0 link") != std::string::npos;
        // iw is asked for the link in every row except the disabled client.
        EXPECT_EQ(std::string(c.label) != "client off", asked);
    }
    // The legacy path answers the same.
    EXPECT_EQ(result("stats/iface/wlan0"), result("stats/wlan0"));
}

TEST_F(ApiWifi, AccessPointStatisticsListOtherStationsOnly) {
    // wlan1 belongs to the LAN bridge, whose address it shows.
    writeInterface("br0", "02:4e:52:26:60:00", "addr=192.168.2.1\nmask=255.255.255.0\n");
    // The address is in capitals, yet its station entry is still dropped, so the address match
    // ignores letter case.
    writeInterface("wlan0", "02:4E:52:26:60:10", "");
    writeInterface("wlan1", "02:4e:52:26:60:11", "");
    writeBoardFile("/fixtures/iw/reg_get", "country US: DFS-FCC\n");
    // wlan0's client is linked to 00:11:22:33:44:01, and that station is also dropped from the
    // list.
    writeBoardFile("/fixtures/iw/wlan0_link", "Connected to 00:11:22:33:44:01 (on wlan0)\n\tSSID: office\n");
    // The device's own two addresses, the access point its client is linked
    // to, and two stations of its own.
    writeBoardFile("/fixtures/iw/wlan1_station_dump",
                   "Station 02:4e:52:26:60:10 (on wlan1)\n\tsignal avg:\t-20 dBm\n"
                   "Station 02:4e:52:26:60:11 (on wlan1)\n\tsignal avg:\t-20 dBm\n"
                   "Station 00:11:22:33:44:01 (on wlan1)\n\tsignal avg:\t-30 dBm\n"
                   "Station 0a:4e:52:10:20:30 (on wlan1)\n\tinactive time:\t1200 ms\n\tsignal avg:\t-54 dBm\n"
                   "Station 0a:4e:52:10:20:31 (on wlan1)\n\tsignal avg:\t-61 dBm\n");
    // Only lines of 19 fields after the header change the signal.
    writeBoardFile("/fixtures/iwpriv/wlan1_stat",
                   "0a:4e:52:10:20:30 1 0 1 HTMIX 20M -11 7 1 0 0 65 320 512 640 40960 81920 0 3\n"
                   "MAC AID PSM WMM PHYMD BW RSSI MCS SGI STBC Idle Rate TIME RX_PKT TX_PKT RX_BYTE TX_BYTE TXFAIL RETRY\n"
                   "0a:4e:52:10:20:30  1 0 1 HTMIX 20M -53 7 1 0 0 65 320 512 640 40960 81920 0 3\n"
                   "0a:4e:52:10:20:31 2 0 1 HTMIX 20M -77 7 1 0 0 65 320 512 640 40960 81920 0\n");
    // Only the client is enabled, so wlan1 reports the access point as off.
    ASSERT_EQ(200, envelope("PUT", "wifi", R"({"client": {"enabled": true}})")["code"].asInt());

    Json::Value stats = result("stats/iface/wlan1");
    EXPECT_EQ("US", stats["countryCode"].asString());
    EXPECT_EQ("Wifi ap is not enabled", stats["status"].asString());
    EXPECT_FALSE(stats.isMember("availableWifiChannels")) << "no channel file";
    EXPECT_EQ("192.168.2.1", stats["ip"].asString());
    EXPECT_EQ("4096", stats["rx"]["bytes"].asString());
    EXPECT_TRUE(stats["flags"]["up"].asBool());
    EXPECT_FALSE(stats.isMember("link"));
    // For ...30, iwpriv's 19-field row after the header replaces iw's -54 with -53, even with the
    // double space. The ...31 row has 18 fields, so iw's -61 stays, and the -11 row before the
    // header is ignored. "inactive time" becomes inactive_time.
    EXPECT_EQ(parseJsonBody(R"({"0a:4e:52:10:20:30": {"inactive_time": "1200 ms", "signal_avg": "-53 dBm"},
                                "0a:4e:52:10:20:31": {"signal_avg": "-61 dBm"}})"),
              stats["clients"]);

    // With the channel list and the access point on.
    writeBoardFile("/etc/api/wifi_channels.json", R"({"2.4GHz": [1, 6, 11]})");
    ASSERT_EQ(200, envelope("PUT", "wifi", R"({"ap": {"enabled": true}})")["code"].asInt());
    stats = result("stats/iface/wlan1");
    EXPECT_EQ(parseJsonBody(R"({"2.4GHz": [1, 6, 11]})"), stats["availableWifiChannels"]);
    EXPECT_FALSE(stats.isMember("status"));
    removeBoardPath("/etc/api/wifi_channels.json");

    // Without the interface only the settings and the country are reported.
    removeBoardPath("/sys/class/net/wlan1");
    stats = result("stats/wlan1");
    EXPECT_EQ(parseJsonBody(R"({"countryCode": "US"})"), stats);
}

// The chip on boards of other hardware versions.
struct Board {
    const char* hardwareVersion;
    const char* chipType;
    bool dualBand;
};

// gtest finds this through argument-dependent lookup and prints a parameter as its hardware
// version.
void PrintTo(const Board& board, std::ostream* out) { *out << board.hardwareVersion; }

class ApiWifiChip : public ApiWifi, public ::testing::WithParamInterface<Board> {
protected:
    // The parameter's version reaches db.json through prepareRoot.
    std::string hardwareVersion() const override { return GetParam().hardwareVersion; }
};

TEST_P(ApiWifiChip, FactsFollowTheHardwareVersion) {
    // noscan skips the background scan, since only the chip facts are checked.
    const Json::Value settings = result("wifi?noscan=true");
    EXPECT_EQ(GetParam().chipType, settings["chipType"].asString());
    EXPECT_EQ(GetParam().dualBand, settings["dual_band"].asBool());

    // The access point's signal comes from iw alone on these boards.
    writeInterface("wlan1", "02:4e:52:26:60:11", "");
    writeBoardFile("/fixtures/iw/wlan1_station_dump", "Station 0a:4e:52:10:20:30 (on wlan1)\n\tsignal avg:\t-54 dBm\n");
    writeBoardFile("/fixtures/iwpriv/wlan1_stat",
                   "MAC AID PSM WMM PHYMD BW RSSI MCS SGI STBC Idle Rate TIME RX_PKT TX_PKT RX_BYTE TX_BYTE TXFAIL RETRY\n"
                   "0a:4e:52:10:20:30  1 0 1 HTMIX 20M -53 7 1 0 0 65 320 512 640 40960 81920 0 3\n");
    // On these boards iw's -54 stays even though iwpriv has a -53 row, and iwpriv is never called.
    EXPECT_EQ("-54 dBm", result("stats/iface/wlan1")["clients"]["0a:4e:52:10:20:30"]["signal_avg"].asString());
    EXPECT_EQ("", readBoardFile("/calls/iwpriv.log"));
}

// Test names come from chipType, giving wl12xx and wl18xx.
INSTANTIATE_TEST_SUITE_P(Boards, ApiWifiChip,
                         ::testing::Values(Board{"GWX-0.1", "wl12xx", false}, Board{"BRSGW3-1.0", "wl18xx", true}),
                         [](const ::testing::TestParamInfo<Board>& info) { return std::string(info.param.chipType); });

class ApiWifiMissing : public ApiWifi {
protected:
    // Writes the Wi-Fi capability as false into db.json.
    bool hasWifi() const override { return false; }
};

TEST_F(ApiWifiMissing, DeviceWithoutWifiRefusesTheSettings) {
    // Both reading and writing the settings are refused with 401; the PUT carries a valid body.
    for (const char* method : {"GET", "PUT"}) {
        expectRefusal(envelope(method, "wifi", std::string(method) == "PUT" ? R"({"ap": {"enabled": true}})" : ""),
                      401, "device does not support this feature");
    }
    expectRefusal(envelope("GET", "wifi/networks"), 401, "device does not support this feature");
    // The refused networks request never started a scan.
    EXPECT_EQ("", readBoardFile("/calls/wireless-conf.log"));
}

}  // namespace ApiWifiCases
}  // namespace
