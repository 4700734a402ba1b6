// The tunnel statistics through lighttpd and the real apiserver: the
// kernel's IP tunnels from the ip stand-in, IPsec link states from the ipsec
// stand-in, IPsec traffic over the cellular link, and the OpenVPN tunnels
// with their status files and devices, for the configured tunnels.
#include <json/json.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiTunnelStatsCases {

using TestJson::compact;
using namespace NRV::Testing;

// Parses `text` with a jsoncpp CharReaderBuilder. A parse failure is a non-fatal EXPECT that
// prints the offending text, so the test keeps running with whatever value was read.
Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << text;
    return value;
}

// A pre-shared-key IPsec tunnel to `remote` for the remote subnet 10.<subnet>.0.0/16.
std::string ipsecTunnel(const std::string& name, const std::string& remote, int subnet) {
    return R"({"name": ")" + name + R"(", "description": "", "enabled": true, "remoteWanIp": ")" + remote +
           R"(", "remoteSubnets": [{"ip": "10.)" + std::to_string(subnet) + R"(.0.0", "mask": 16}],
               "localSubnets": [{"ip": "192.168.2.0", "mask": 24}], "ikelife": 3600, "perfectForwardSecrecy": true,
               "encryptMethod": "aes128", "remoteId": "", "localId": "", "retries": 3, "psk": "s3cret",
               "uid": false, "keylife": 28800, "compression": false, "type": "tunnel", "allowAllTraffic": true,
               "authMethod": "psk", "caCert": "", "localCert": "", "localPrivKey": ""})";
}

// These four are stored in this order, and stats/ovpn answers in the same order. The first has a
// `secret` line and no TLS role, the second is a TLS client over TCP, and the third is a TLS
// server on a tap device whose name is too long to fit a device name whole. The fourth is
// disabled. All are stored as CUSTOM, so any type reported in the statistics comes from the config
// text.
const char* const OVPN_TUNNELS = R"([
    {"name": "static1", "enabled": true, "description": "", "type": "CUSTOM",
     "config": "dev tun\nproto udp\nsecret static.key\n"},
    {"name": "cli", "enabled": true, "description": "", "type": "CUSTOM",
     "config": "tls-client\ndev tun\nproto tcp-client\nremote 198.51.100.20 1194\n"},
    {"name": "server-long-name", "enabled": true, "description": "", "type": "CUSTOM",
     "config": "tls-server\nport 1194\ndev tap\nproto udp\n"},
    {"name": "off", "enabled": false, "description": "", "type": "CUSTOM",
     "config": "tls-client\ndev tun\nproto udp\nremote 198.51.100.21 1194\n"}])";

// One security association as "ip -s xfrm state" prints it.
std::string association(const std::string& source, const std::string& destination, const std::string& bytes,
                        const std::string& packets, const std::string& use) {
    // The SPI, the reqid and the add time are fixed. Only the addresses, the byte and packet
    // counters and the `use` field differ between the associations a test strings together.
    return "src " + source + " dst " + destination + "\n\tproto esp spi 0xc0a80001 reqid 1 mode tunnel\n"
           "\tlifetime current:\n\t  " + bytes + "(bytes), " + packets + "(packets)\n\t  add 2026-12-14 09:00:00 use " +
           use + "\n";
}

// A logged-in API fixture. Unless built with `false`, it writes OPENVPN tunnels into the stored
// configuration before the server runs, and it clears the tools' fixture output before each test.
class ApiTunnelStats : public LoggedInApi {
protected:
    // Chooses whether prepareRoot stores OVPN_TUNNELS. Only ApiTunnelStatsUnconfigured passes
    // false.
    explicit ApiTunnelStats(bool configured = true) : m_configured(configured) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base preparation failed fatally, the root is left as it is and nothing more is
        // written into it.
        if (HasFatalFailure()) return;
        if (m_configured) {
            // Only the ovpnTunnels member of db.json is replaced. The other stored settings are
            // written back unchanged, with mode 0600.
            Json::Value configuration = parse(readBoardFile("/var/config/db.json"));
            configuration["ovpnTunnels"] = parse(OVPN_TUNNELS);
            writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        }
        // Clearing the fixture folders and the ipsec call log means no fixture output or recorded
        // ipsec call from an earlier test in the same root reaches this one.
        removeBoardPath("/fixtures/ip");
        removeBoardPath("/fixtures/ipsec");
        removeBoardPath("/calls/ipsec.log");
    }

    // The two configured IPsec tunnels, "office" and "lab".
    void addIpsecTunnels() {
        // office is posted before lab, and stats/ipsecLinkStatus lists the tunnels in that order.
        for (const std::string& body : {ipsecTunnel("office", "198.51.100.9", 1), ipsecTunnel("lab", "203.0.113.4", 2)}) {
            const Json::Value answer = send("POST", "ipsecTunnels", body).envelope;
            ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
        }
    }

    // Checks the envelope's code rather than the HTTP status. A code other than 200 is a non-fatal
    // failure, and the test then goes on with whatever "result" holds, possibly null.
    Json::Value result(const std::string& path) {
        const Json::Value envelope = send("GET", path).envelope;
        EXPECT_EQ(200, envelope["code"].asInt()) << path << ": " << envelope.toStyledString();
        return envelope["result"];
    }

    // The cellular link's address as ifconfig shows it ("" for none).
    static void setCellularAddress(const std::string& address) {
        writeBoardFile("/sys/class/net/ppp0/flags", "0x10d1\n");
        writeBoardFile("/sys/class/net/ppp0/mtu", "1500\n");
        // With the ipv4 file gone, the interface still exists through its flags and mtu files but
        // has no address.
        if (address.empty()) removeBoardPath("/sys/class/net/ppp0/ipv4");
        else writeBoardFile("/sys/class/net/ppp0/ipv4", "addr=" + address + "\npeer=10.64.64.64\nmask=255.255.255.255\n");
    }

    const bool m_configured;
};

// Stores no OpenVPN tunnels, and its tests post no IPsec tunnels, so every list the server reads
// is empty.
class ApiTunnelStatsUnconfigured : public ApiTunnelStats {
protected:
    ApiTunnelStatsUnconfigured() : ApiTunnelStats(false) {}
};

// gre0 has zero counters throughout. gre1 has 1 to 6 in its first block and 7, 5000000000 and 8 to
// 11 in its second.
TEST_F(ApiTunnelStats, KernelTunnelsEachGetAMemberAndAFailedToolNone) {
    const std::string titles = "    RX: Packets    Bytes        Errors CsumErrs OutOfSeq Mcasts\n";
    const std::string counters = "    1          2            3      4        5        6\n";
    // Both counter blocks carry the RX titles, yet the second block comes back under the tx keys
    // deadLoop, noRoute and noBuffs. The columns are therefore taken by position, not by title.
    // The second block's byte count of 5000000000 is above the 32-bit range and must come back
    // whole.
    writeBoardFile("/fixtures/ip/tunnel.out",
                   "gre0: gre/ip remote any local any ttl inherit nopmtudisc\n" + titles +
                       "    0          0            0      0        0        0\n" + titles +
                       "    0          0            0      0        0        0\n"
                       "gre1: gre/ip remote 198.51.100.9 local 10.170.23.5 ttl 64\n" +
                       titles + counters + titles + "    7          5000000000   8      9        10       11\n");
    const Json::Value tunnels = result("stats/gre");
    // jsoncpp returns member names sorted, and the answer is an object keyed by tunnel name.
    EXPECT_EQ((std::vector<std::string>{"gre0", "gre1"}), tunnels.getMemberNames());
    EXPECT_EQ(R"({"localIp":"10.170.23.5","mode":"gre/ip","remoteIp":"198.51.100.9",)"
              R"("rx":{"Mcasts":6,"bytes":2,"csumErrors":4,"errors":3,"outOfSequence":5,"packets":1},"ttl":"64",)"
              R"("tx":{"bytes":5000000000,"deadLoop":9,"errors":8,"noBuffs":11,"noRoute":10,"packets":7}})",
              compact(tunnels["gre1"]));
    // A peer of "any" comes back as the literal text.
    EXPECT_EQ("any", tunnels["gre0"]["remoteIp"].asString());
    // Takes the recorded calls from the last "-s tunnel" onward and expects only that line, so the
    // last call of ip had exactly those arguments.
    EXPECT_EQ("-s tunnel\n", recordedCalls("ip").substr(recordedCalls("ip").rfind("-s tunnel")));

    writeBoardFile("/fixtures/ip/tunnel.exit", "1\n");
    // When the tool exits with status 1, the result is null rather than an empty object.
    EXPECT_TRUE(result("stats/gre").isNull());
}

TEST_F(ApiTunnelStats, IpsecLinksAreUpByTheirEstablishedConnection) {
    addIpsecTunnels();
    writeBoardFile("/fixtures/ipsec/status.out",
                   "Security Associations (1 up, 1 connecting):\n"
                   "      office[3]: ESTABLISHED 2 minutes ago, 10.170.23.5[gw]...198.51.100.9[office]\n"
                   "         lab[4]: CONNECTING, 10.170.23.5[%any]...203.0.113.4[%any]\n");
    // office has an ESTABLISHED association and is up. lab is only CONNECTING and counts as down.
    EXPECT_EQ(R"([{"link":"up","name":"office"},{"link":"down","name":"lab"}])",
              compact(result("stats/ipsecLinkStatus")));

    writeBoardFile("/fixtures/ipsec/status.exit", "1\n");
    // When the status tool fails, each configured tunnel is still listed, all as down.
    EXPECT_EQ(R"([{"link":"down","name":"office"},{"link":"down","name":"lab"}])",
              compact(result("stats/ipsecLinkStatus")));
}

TEST_F(ApiTunnelStatsUnconfigured, NoIpsecTunnelAnswersAnEmptyListWithoutAskingTheTool) {
    const Json::Value links = result("stats/ipsecLinkStatus");
    EXPECT_TRUE(links.isArray());
    EXPECT_EQ(0u, links.size());
    // No IPsec tunnels are configured, so the ipsec tool is never run.
    EXPECT_EQ("", recordedCalls("ipsec"));
    // With no OpenVPN tunnels, stats/ovpn gives null rather than an empty array.
    EXPECT_TRUE(result("stats/ovpn").isNull());
}

TEST_F(ApiTunnelStats, IpsecTrafficIsCountedPerPeerOfTheCellularLink) {
    addIpsecTunnels();
    // The first association runs from the cellular address to office, the second runs back, and
    // the third goes to a peer no tunnel names.
    writeBoardFile("/fixtures/ip/xfrm-state.out",
                   association("10.170.23.5", "198.51.100.9", "3000000000", "10", "2026-12-14 09:00:01") +
                       association("198.51.100.9", "10.170.23.5", "400", "4", "2026-12-14 09:00:02") +
                       association("10.170.23.5", "198.51.100.77", "50", "5", "-"));
    setCellularAddress("10.170.23.5");
    // The outbound association gives tx (3000000000 bytes, above 32 bits, and 10 packets) and the
    // inbound one gives rx (400 bytes and 4 packets). The unknown peer adds nothing, and lab has
    // no association, so only office is listed, named "local - peer".
    EXPECT_EQ(R"([{"name":"office","rxBytes":400,"rxPackets":4,"tunnelName":"10.170.23.5 - 198.51.100.9",)"
              R"("txBytes":3000000000,"txPackets":10}])",
              compact(result("stats/ipsec")));

    // Without an address the link is down and nothing is counted.
    setCellularAddress("");
    EXPECT_TRUE(result("stats/ipsec").isNull());
}

TEST_F(ApiTunnelStats, OpenVpnTunnelsWithTheirStateTrafficAndClients) {
    // The static tunnel's read bytes (5000000000) become rx and its write bytes (77) become tx.
    writeBoardFile("/var/run/openvpn_static1.status",
                   "OpenVPN STATISTICS\nUpdated,Mon Dec 14 09:00:00 2026\nTCP/UDP read bytes,5000000000\n"
                   "TCP/UDP write bytes,77\nEND\n");
    // Together with this connect status file saying connected, static1 is reported connected. It
    // is reported not connected once the file is gone.
    writeBoardFile("/var/run/connect_static1.status", "connecting\nconnected\n");
    writeBoardFile("/var/run/openvpn_cli.status", "OpenVPN STATISTICS\nUpdated,Mon Dec 14 09:00:00 2026\nEND\n");
    // The client's device exists: it is connected.
    writeBoardFile("/sys/class/net/tuncli/flags", "0x1091\n");
    // The one client row gives the client's name, its address without the port, rx from Bytes
    // Received (1234), tx from Bytes Sent (5678), and its connection time. The routing table rows
    // add no entry.
    writeBoardFile("/var/run/openvpn_server-long-name.status",
                   "OpenVPN CLIENT LIST\nUpdated,Mon Dec 14 09:00:00 2026\n"
                   "Common Name,Real Address,Bytes Received,Bytes Sent,Connected Since\n"
                   "alice,203.0.113.5:51234,1234,5678,Mon Dec 14 08:00:00 2026\n"
                   "ROUTING TABLE\n"
                   "Virtual Address,Common Name,Real Address,Last Ref\n"
                   "10.8.0.6,alice,203.0.113.5:51234,Mon Dec 14 09:00:00 2026\nGLOBAL STATS\nEND\n");
    const Json::Value tunnels = result("stats/ovpn");
    ASSERT_EQ(4u, tunnels.size()) << tunnels.toStyledString();
    // `secret` in the config makes the type UNDEFINED with use_static true.
    EXPECT_EQ(R"({"connected":true,"dev":"tunstatic1","name":"static1","proto":"udp",)"
              R"("statistics":{"available":true,"rx":5000000000,"tx":77},"type":"UNDEFINED","use_static":true})",
              compact(tunnels[0]));
    // The status file has no byte counts, so the statistics are available but read "n/a". The
    // device file alone makes the client connected.
    EXPECT_EQ(R"({"connected":true,"dev":"tuncli","name":"cli","proto":"tcp-client",)"
              R"("statistics":{"available":true,"rx":"n/a","tx":"n/a"},"type":"CLIENT","use_static":false})",
              compact(tunnels[1]));
    // The device is "tap" plus the name cut so the whole is 15 characters. The server entry has
    // clients instead of connected and statistics.
    EXPECT_EQ(R"({"clients":[{"ip":"203.0.113.5","name":"alice","rx":1234,"since":"Mon Dec 14 08:00:00 2026",)"
              R"("tx":5678}],"dev":"tapserver-long-","name":"server-long-name","proto":"udp","type":"SERVER",)"
              R"("use_static":false})",
              compact(tunnels[2]));
    // The disabled tunnel has only its identity fields, with no connected or statistics member.
    EXPECT_EQ(R"({"dev":"tunoff","name":"off","proto":"udp","type":"CLIENT","use_static":false})",
              compact(tunnels[3]));

    // Gone status files and device: nothing known, nothing connected.
    removeBoardPath("/var/run/openvpn_static1.status");
    removeBoardPath("/var/run/connect_static1.status");
    removeBoardPath("/sys/class/net/tuncli");
    const Json::Value after = result("stats/ovpn");
    // Without a status file the statistics are unavailable and both counters read "n/a".
    EXPECT_EQ(R"({"available":false,"rx":"n/a","tx":"n/a"})", compact(after[0]["statistics"]));
    EXPECT_FALSE(after[0]["connected"].asBool());
    EXPECT_FALSE(after[1]["connected"].asBool());
}

}  // namespace ApiTunnelStatsCases
}  // namespace
