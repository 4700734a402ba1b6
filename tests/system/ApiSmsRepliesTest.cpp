// The replies to SMS status commands through the web server as a logged-in
// administrator: each command's reply is read back from the SMS outbox,
// line by line, ending in its time stamp. The radio comes from the cellctl
// stand-in, the links and interfaces from the board files of the root.
#include <json/json.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "QueuedSms.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace ApiSmsRepliesCases {

using namespace NRV::Testing;

using Lines = std::vector<std::string>;

const char* const RECIPIENT = "5550100";
const int WAIT_MS = 30000;

// Written as the cellctl static record; the radio status reply shows its imei, imsi and firmware,
// and for this att radio the APN reply reads the settings.
const char* const STATIC_RECORD = R"({"code": "TZH1", "type": "LTE", "model": "LE910-NA1", "firmware": "10.01.100",
    "carrier": "AT&T", "imei": "350000000000001", "imsi": "310170000000001", "mdn": "15555550100",
    "simCarrierCode": "att"})";
// The signal record: cid becomes the Tower line, roaming true the Roaming Yes line, and rssidBm
// the RSSI -77dBm line of the radio status; the cellular status shows Signal -73dBm, so that line
// is not taken from rssidBm.
const char* const DYNAMIC_RECORD = R"({"roaming": true, "network": "AT&T", "cid": "1A2B", "lac": "3C4D",
    "rssi": 20, "rssidBm": -77, "cellMode": "4g", "service": "LTE"})";

// An interface as the kernel shows it to the ifconfig stand-in.
void writeInterface(const std::string& name, const std::string& mac, const std::string& ipv4,
                    const std::string& ipv6 = "") {
    // Every interface gets the same flags and carrier files; an empty ipv4 or ipv6 writes no file,
    // so swi1 and wlan1 have no address of their own.
    const std::string folder = "/sys/class/net/" + name + "/";
    writeBoardFile(folder + "flags", "0x1043\n");
    writeBoardFile(folder + "carrier", "1\n");
    writeBoardFile(folder + "address", mac + "\n");
    if (!ipv4.empty()) writeBoardFile(folder + "ipv4", ipv4);
    if (!ipv6.empty()) writeBoardFile(folder + "ipv6", ipv6);
}

// Each test starts from a saved configuration rebuilt from /etc/db_default.json for the
// collections the replies read, and from board files that give the interfaces, the PPP link and
// the radio fixed values; most expected lines in the tests trace back to a value written here.
class ApiSmsReplies : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        // The sms, wifi, ppp, wanmngr and ipPipes collections are copied from the shipped
        // defaults, so changes an earlier test left in db.json do not reach these replies; the
        // serial test's SERVER, TCP and 2000 come from the shipped ipPipes.
        configuration["sms"] = shipped["sms"];
        configuration["sms"]["enabled"] = true;
        configuration["system"]["capabilities"]["wifi"] = true;
        configuration["system"]["capabilities"]["cell"] = true;
        // With gps off, the geoposition reply says no position data is available.
        configuration["system"]["capabilities"]["gps"] = false;
        configuration["dns"]["primary"] = "";
        configuration["dns"]["secondary"] = "";
        configuration["wifi"] = shipped["wifi"];
        configuration["ppp"] = shipped["ppp"];
        configuration["ppp"]["enabled"] = true;
        configuration["wanmngr"] = shipped["wanmngr"];
        configuration["ipPipes"] = shipped["ipPipes"];
        // eth0 a WAN port of its own with IPv6, swi1 a switch port in br0,
        // over the shipped list (the root's file keeps an earlier test's).
        configuration["ni"] = shipped["ni"];
        Json::Value& nis = configuration["ni"]["nis"];
        for (Json::Value& entry : nis) {
            if (entry["name"].asString() != "eth0") continue;
            // These give the eth0 reply its Mode DHCP Client line and let its Global IPv6 address
            // be listed among the WAN IPs.
            entry["type"] = "WAN";
            entry["bridge"] = "--";
            entry["ipv4"]["mode"] = "DHCP";
            entry["ipv6"]["mode"] = "AUTO";
            entry["ipv6"]["enabled"] = true;
        }
        // swi1 starts as a copy of the first shipped entry, so it has every field an entry has,
        // then gets LAN, the bridge br0 and switchVirtualIface.
        Json::Value port = nis[0];
        port["name"] = "swi1";
        port["type"] = "LAN";
        port["bridge"] = "br0";
        port["ipv4"] = parseJsonBody(R"({"mode": "", "ip": "", "mask": "", "gateway": "", "dns1": "", "dns2": "",
                                         "wanMasquerade": true})");
        port["ipv6"]["enabled"] = false;
        port["ipv6"]["mode"] = "DELEGATED";
        port["switchVirtualIface"] = true;
        nis.append(port);
        configuration["ni"]["switch"] = parseJsonBody(R"({"ifaceData": "sw0", "ports": ["CPU", "lan1"],
            "virtualIfaces": {"swi1": {"ports": ["lan1"]}}})");
        configuration["system"]["capabilities"]["ethSwitch"] = true;
        configuration["system"]["ethSwitch"] = parseJsonBody(R"({"chip": "nrv-switch", "ports": {
            "CPU": {"id": 0, "mac": ""}, "lan1": {"id": 1, "mac": ""}}})");
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);

        writeBoardFile("/fixtures/cellctl/static", STATIC_RECORD);
        writeBoardFile("/fixtures/cellctl/dynamic", DYNAMIC_RECORD);
        writeBoardFile("/fixtures/cellctl/imei", "350000000000001\n");
        // The PPP link up since 4000 s of the root's 4242 s of uptime.
        writeBoardFile("/var/run/pppstatus.pid", "PPP Link is up\n");
        // Worked uptime: 4242 - 4000 = 242 s, which the cellular status shows as Uptime 00:04:02.
        writeBoardFile("/var/run/pppisup-ppp0.sec", "4000\n");
        // local-ip becomes the cellular IP line, and resolv_ppp0.conf gives its DNS line.
        writeBoardFile("/var/run/ppp-ppp0.pid", "local-ip=10.64.1.2\nremote-ip=10.64.64.64\n");
        writeBoardFile("/var/run/resolv_ppp0.conf", "nameserver 10.177.0.34\nnameserver 10.177.0.210\n");
        writeBoardFile("/var/run/wan_resolv.conf", "nameserver 192.168.1.1\nnameserver 9.9.9.9\n");

        // The whole net folder is cleared so that only the six interfaces written below exist.
        removeBoardPath("/sys/class/net");
        writeInterface("ppp0", "00:00:00:00:00:00", "addr=10.64.1.2\npeer=10.64.64.64\nmask=255.255.255.255\n");
        // Of eth0's two IPv6 lines only the Global one appears in the WAN IPs reply.
        writeInterface("eth0", "00:08:00:4a:01:02", "addr=192.168.1.20\nmask=255.255.255.0\n",
                       "fe80::208:ff:fe4a:102/64 Link\n2001:db8::20/64 Global\n");
        // The route table gives the GW line of the eth0 reply, and resolv_eth0.conf its DNS line.
        writeBoardFile("/sys/class/net/eth0/route-table", "default via 192.168.1.1 dev eth0\n");
        writeBoardFile("/var/run/resolv_eth0.conf", "nameserver 192.168.1.1\nnameserver 8.8.8.8\n");
        // swi1 has no address of its own; its ethernet reply shows the address and mask of br0,
        // its bridge.
        writeInterface("br0", "00:08:00:4a:01:99", "addr=192.168.2.1\nmask=255.255.255.0\n");
        writeInterface("swi1", "00:08:00:4a:01:03", "");
        // wlan0 is the Wi-Fi client side, whose IP and DNS lines come from here; wlan1's MAC is
        // the one the access point reply shows. Replies print MACs in upper case.
        writeInterface("wlan0", "02:4e:52:26:60:10", "addr=192.168.10.57\nmask=255.255.255.0\n");
        writeInterface("wlan1", "02:4e:52:26:60:11", "");
        writeBoardFile("/var/run/resolv_wlan0.conf", "nameserver 192.168.10.1\n");
        // current_wan gives the Transport line of the WAN status; without the file that line reads
        // None.
        writeBoardFile("/var/run/wan-manager/current_wan", "eth0\n");
        removeBoardPath("/var/config/sms");
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    void put(const std::string& path, const std::string& body) {
        // An ASSERT in a helper only returns from put, so a failed put is recorded but the test
        // goes on.
        const Json::Value answer = envelope("PUT", path, body);
        ASSERT_EQ(200, answer["code"].asInt()) << path << ": " << answer.toStyledString();
    }

    // Runs the command and takes the SMS it queued out of the outbox, in
    // the order queued, each as its lines without the time stamp.
    std::vector<Lines> reply(const std::string& word, const std::string& args = "[]") {
        const std::string body = std::string(R"({"recipients": [")") + RECIPIENT + R"("], "args": )" + args + "}";
        const Json::Value answer = envelope("POST", "command/" + word, body);
        EXPECT_EQ(200, answer["code"].asInt()) << word << ": " << answer.toStyledString();
        // A status command replies only by SMS; its envelope carries no result.
        EXPECT_FALSE(answer.isMember("result")) << word << ": " << answer.toStyledString();
        std::vector<Lines> messages;
        for (const Json::Value& message : takeQueuedSms()) {
            EXPECT_EQ(RECIPIENT, message["recipient"].asString());
            messages.push_back(linesOf(message["message"].asString()));
        }
        return messages;
    }
    // The one SMS a reply sends.
    Lines onlyReply(const std::string& word) {
        const std::vector<Lines> messages = reply(word);
        EXPECT_EQ(1u, messages.size()) << word;
        // An empty Lines is returned when nothing was queued, so the caller's comparison fails
        // instead of reading past the vector; when more than one SMS was queued only the first is
        // returned.
        return messages.empty() ? Lines() : messages[0];
    }

    static Lines linesOf(const std::string& text) {
        static const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}");
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        EXPECT_TRUE(std::regex_match(text.substr(start), stamp)) << "no time stamp last: " << text;
        return lines;
    }

    // Lets the radio collect once, so that its record is known: the static
    // part and the signal part, which are collected apart.
    void collectRadio() {
        ASSERT_TRUE(waitFor(
            [this] {
                // apply=now is asked on every poll, and the wait ends only when both the code of
                // the static record and the cid of the signal record are seen.
                const Json::Value record = envelope("GET", "stats/radio?apply=now")["result"];
                return record["code"] == "TZH1" && record["cid"] == "1A2B";
            },
            WAIT_MS));
    }
};

TEST_F(ApiSmsReplies, ArgumentsMakeEveryStatusReplySendNothing) {
    for (const char* word : {"send_apn_through_sms", "send_radiostatus_sms", "send_cellularstatus_sms",
                             "send_geoposition_sms", "send_wifistatus_sms", "send_ethernetstatus_sms",
                             "send_wanips_sms", "send_wanstatus_sms", "send_serialstatus_sms"}) {
        // Each command still answers 200, which reply() checks, yet queues no SMS when given any
        // argument.
        EXPECT_EQ(std::vector<Lines>{}, reply(word, R"(["x"])")) << word;
    }
    // Without arguments the same commands do answer.
    EXPECT_EQ(1u, reply("send_serialstatus_sms").size());
}

TEST_F(ApiSmsReplies, CellularLinkRadioAndApn) {
    // The cellular status needs the radio collected first for its Signal, Roaming and Tower lines.
    collectRadio();
    EXPECT_EQ((Lines{"Cellular Status:", "PPP Link is up", "Signal -73dBm", "Uptime 00:04:02", "Roaming Yes",
                     "Tower 1A2B", "IP 10.64.1.2", "DNS 10.177.0.34, 10.177.0.210"}),
              onlyReply("send_cellularstatus_sms"));
    // The link line is the text of pppstatus.pid, and a link that is down leaves out every line
    // after it.
    writeBoardFile("/var/run/pppstatus.pid", "PPP Link is down\n");
    EXPECT_EQ((Lines{"Cellular Status:", "PPP Link is down"}), onlyReply("send_cellularstatus_sms"));
    put("ppp", R"({"enabled": false})");
    // Once ppp is disabled the link file is no longer reported at all.
    EXPECT_EQ((Lines{"Cellular Status:", "Cellular is disabled."}), onlyReply("send_cellularstatus_sms"));

    EXPECT_EQ((Lines{"Radio Status:", "IMEI 350000000000001", "IMSI 310170000000001", "Firmware 10.01.100",
                     "RSSI -77dBm", "Current network AT&T", "Service LTE"}),
              onlyReply("send_radiostatus_sms"));

    // An AT&T radio: the APN of the settings.
    EXPECT_EQ((Lines{"APN: not set"}), onlyReply("send_apn_through_sms"));
    put("ppp", R"({"modem": {"apnString": "broadband"}})");
    EXPECT_EQ((Lines{"APN: broadband"}), onlyReply("send_apn_through_sms"));
}

TEST_F(ApiSmsReplies, VerizonApnComesFromTheRadiosThirdPdpContext) {
    // The static record is replaced by a vz radio, and the wait makes sure its code KXD2 has been
    // collected before the APN is asked for.
    writeBoardFile("/fixtures/cellctl/static", R"({"code": "KXD2", "simCarrierCode": "vz"})");
    ASSERT_TRUE(
        waitFor([this] { return envelope("GET", "stats/radio/code?apply=now")["result"] == "KXD2"; }, WAIT_MS));
    writeBoardFile("/fixtures/cellctl/pdp-conf-static",
                   R"([{"apn": "ims"}, {"apn": "vzwadmin"}, {"apn": "vzwinternet"}, {"apn": "vzwapp"}])");
    // The reply names vzwapp, the entry at index 3 of the PDP list; without the list it says the
    // APN is not available.
    EXPECT_EQ((Lines{"APN: vzwapp"}), onlyReply("send_apn_through_sms"));
    removeBoardPath("/fixtures/cellctl/pdp-conf-static");
    EXPECT_EQ((Lines{"APN: is not available. Please try again later"}), onlyReply("send_apn_through_sms"));
}

TEST_F(ApiSmsReplies, NoGpsPositionOnADeviceWithoutGps) {
    EXPECT_EQ((Lines{"Device geoposition:", "GPS position data is not available"}),
              onlyReply("send_geoposition_sms"));
}

TEST_F(ApiSmsReplies, WifiSendsOneSmsPerEnabledSide) {
    EXPECT_EQ((std::vector<Lines>{{"WiFi status: WiFi is disabled"}}), reply("send_wifistatus_sms"));

    put("wifi", R"({"ap": {"enabled": true, "ssid": "gateway-ap", "security": {"mode": "NONE"}}})");
    const Lines accessPoint = {"WiFi status:", "Mode: Access Point", "MAC: 02:4E:52:26:60:11", "SSID: gateway-ap",
                               "Security: NONE"};
    // The access point reply shows wlan1's MAC, not wlan0's.
    EXPECT_EQ((std::vector<Lines>{accessPoint}), reply("send_wifistatus_sms"));

    // The client too, first without a network in reach, then connected.
    put("wifi", R"({"client": {"enabled": true, "savedNetworks": [{"name": "office", "ssid": "office",
                     "security": {"mode": "NONE", "psk": "", "username": "", "password": ""}}]}})");
    // The client's status line is read from the iw link fixture of wlan0; the access point SMS
    // still comes first.
    writeBoardFile("/fixtures/iw/wlan0_link", "Not connected.\n");
    const Lines client = {"WiFi status:", "Mode: WAN", "MAC: 02:4E:52:26:60:10"};
    std::vector<Lines> messages = reply("send_wifistatus_sms");
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ(accessPoint, messages[0]);
    Lines notConnected = client;
    notConnected.push_back("Status: Not connected");
    EXPECT_EQ(notConnected, messages[1]);

    writeBoardFile("/fixtures/iw/wlan0_link",
                   "Connected to 00:11:22:33:44:01 (on wlan0)\n\tSSID: office\n\tsignal: -48 dBm\n");
    messages = reply("send_wifistatus_sms");
    ASSERT_EQ(2u, messages.size());
    Lines connected = client;
    for (const char* line : {"Status: Connected", "SSID: office", "IP: 192.168.10.57", "DNS: 192.168.10.1",
                             "Signal: -48 dBm"})
        connected.push_back(line);
    EXPECT_EQ(connected, messages[1]);
}

TEST_F(ApiSmsReplies, EthernetSendsOneSmsPerAvailablePort) {
    // eth0 and swi1 each get an SMS: the WAN port shows its mode, gateway and DNS, while the
    // switch port shows its bridge and the bridge's address.
    EXPECT_EQ((std::vector<Lines>{{"eth0 Status:", "MAC 00:08:00:4A:01:02", "Mode DHCP Client", "IP 192.168.1.20",
                                   "Mask 255.255.255.0", "GW 192.168.1.1", "DNS 192.168.1.1, 8.8.8.8"},
                                  {"swi1 Status:", "MAC 00:08:00:4A:01:03", "Bridge br0", "IP 192.168.2.1",
                                   "Mask 255.255.255.0"}}),
              reply("send_ethernetstatus_sms"));
}

TEST_F(ApiSmsReplies, WanAddressesAndWanList) {
    // eth0's IPv4 and Global IPv6, ppp0 and wlan0 are listed; br0 and wlan1 are not.
    EXPECT_EQ((Lines{"WAN IPs", "eth0 IPv4:192.168.1.20", "eth0 IPv6:2001:db8::20/64", "ppp0 IPv4:10.64.1.2",
                     "wlan0 IPv4:192.168.10.57"}),
              onlyReply("send_wanips_sms"));

    EXPECT_EQ((Lines{"WAN Status", "Transport: eth0", "DNS: 192.168.1.1,9.9.9.9", "1 eth0 enabled",
                     "2 ppp0 enabled"}),
              onlyReply("send_wanstatus_sms"));

    // Listed by priority, not by position; a disabled link says so.
    put("dns", R"({"primary": "1.1.1.1"})");
    // Without current_wan the transport is None, and the saved primary DNS replaces the
    // wan_resolv.conf servers.
    removeBoardPath("/var/run/wan-manager/current_wan");
    Json::Value manager = envelope("GET", "wanmngr")["result"];
    // The first two wans swap priorities; wans[1], which the reply shows to be ppp0, now comes
    // first.
    manager["wans"][0]["priority"] = 2;
    manager["wans"][1]["priority"] = 1;
    put("wanmngr", Json::writeString(Json::StreamWriterBuilder(), manager));
    put("ppp", R"({"enabled": false})");
    EXPECT_EQ((Lines{"WAN Status", "Transport: None", "DNS: 1.1.1.1", "1 ppp0 disabled", "2 eth0 enabled"}),
              onlyReply("send_wanstatus_sms"));
}

TEST_F(ApiSmsReplies, SerialPortSettings) {
    EXPECT_EQ((Lines{"Serial-IP Port Status: Disabled"}), onlyReply("send_serialstatus_sms"));
    // Enabling the serial pipe brings the full status, with mode, protocol and port from the
    // shipped settings.
    put("ipPipes/SERIAL2IP", R"({"enabled": true})");
    EXPECT_EQ((Lines{"Serial-IP Port Status:", "Mode: SERVER", "Protocol: TCP", "Port: 2000", "TX Bytes: 0",
                     "RX Bytes: 0", "DCD Status: OFF"}),
              onlyReply("send_serialstatus_sms"));
}

// A device whose GPS receiver has a position.
class ApiSmsGeoposition : public ApiSmsReplies {
protected:
    // Builds the whole parent root first, then turns gps on with the shipped gps settings and
    // writes one receiver reading.
    void prepareRoot() override {
        ApiSmsReplies::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["gps"] = parseJsonBody(readBoardFile("/etc/db_default.json"))["gps"];
        configuration["system"]["capabilities"]["gps"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        // The second and third fields match the reply: 0.9778 x 60 = 58.668 minutes north for
        // 44.9778, and 0.265 x 60 = 15.9 minutes west for -93.265.
        writeBoardFile("/fixtures/nrvgps/reading", "15 44.9778 -93.265 256.0 1765700000 7 3\n");
    }
};

TEST_F(ApiSmsGeoposition, PositionInDegreesAndMinutes) {
    // The SMS is asked for only once stats/gps has a fix member.
    ASSERT_TRUE(waitFor([this] { return envelope("GET", "stats/gps")["result"].isMember("fix"); }, WAIT_MS));
    EXPECT_EQ((Lines{"Device geoposition:", "44 58.66800 N 93 15.90000 W"}), onlyReply("send_geoposition_sms"));
}

}  // namespace ApiSmsRepliesCases
}  // namespace
