// The tunnel statistics parsers: the kernel's tunnel blocks, established
// IPsec connections, used security associations summed per peer, and the
// OpenVPN status file in its client and server forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/StatisticsController.h"

using NRV::GWX::StatisticsController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Header lines of the receive and transmit counter tables; the blocks below are built from them,
// and the cut case splits a block at the transmit header.
const char* const RX_TITLES = "    RX: Packets    Bytes        Errors CsumErrs OutOfSeq Mcasts\n";
const char* const TX_TITLES = "    TX: Packets    Bytes        Errors DeadLoop NoRoute  NoBufs\n";

// Each block is five lines: a header with name, mode and the remote, local and ttl words, then the
// receive header and values and the transmit header and values. gre1's 6000000000 bytes exceed 32
// bits and are kept whole, and its last transmit counter "x" becomes 0.
TEST(StatisticsTunnels, IpTunnelBlocksOfFiveLines) {
    const std::string gre0 = std::string("gre0: gre/ip remote any local any ttl inherit nopmtudisc\n") + RX_TITLES +
                             "    0          0            0      0        0        0\n" + TX_TITLES +
                             "    0          0            0      0        0        0\n";
    const std::string gre1 = std::string("gre1: gre/ip remote 198.51.100.9 local 192.0.2.1 ttl 64\n") + RX_TITLES +
                             "    12         6000000000   1      2        3        4\n" + TX_TITLES +
                             "    15         900          5      6        7        x\n";
    // The kernel's gre0 reports "any" for both ends and "inherit" for ttl; these words are copied
    // as text, while the counters become numbers.
    const char* const zeros = R"({"mode": "gre/ip", "remoteIp": "any", "localIp": "any", "ttl": "inherit",
        "rx": {"packets": 0, "bytes": 0, "errors": 0, "csumErrors": 0, "outOfSequence": 0, "Mcasts": 0},
        "tx": {"packets": 0, "bytes": 0, "errors": 0, "deadLoop": 0, "noRoute": 0, "noBuffs": 0}})";
    // Empty text gives null, not an empty object. A block missing its transmit lines adds no entry
    // at all, while the complete block before it stays.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"nothing", "", "null"},
        {"the kernel's own device and a configured tunnel, counters past 32 bits, a word that is no number",
         gre0 + gre1,
         std::string(R"({"gre0": )") + zeros + R"(, "gre1": {"mode": "gre/ip", "remoteIp": "198.51.100.9",
            "localIp": "192.0.2.1", "ttl": "64",
            "rx": {"packets": 12, "bytes": 6000000000, "errors": 1, "csumErrors": 2, "outOfSequence": 3, "Mcasts": 4},
            "tx": {"packets": 15, "bytes": 900, "errors": 5, "deadLoop": 6, "noRoute": 7, "noBuffs": 0}}})"},
        {"a block cut before its transmit counters writes nothing", gre0 + gre1.substr(0, gre1.rfind(TX_TITLES)),
         std::string(R"({"gre0": )") + zeros + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as text: the counters are unsigned, the parsed expectation signed.
        EXPECT_EQ(compactJson(parseJson(c.expected)), compactJson(StatisticsController::parseIpTunnels(c.text)));
    }
}

// Only ESTABLISHED lines name connections, in the order seen. Only the last bracketed part is
// removed from a name, so "site[b]-two[12]" keeps its inner "[b]". The line with no bracket, the
// CONNECTING line and the line with braces add nothing.
TEST(StatisticsTunnels, EstablishedConnectionsLoseTheirInstanceNumber) {
    const std::string status =
        "Security Associations (2 up, 0 connecting):\n"
        "     office[3]: ESTABLISHED 2 minutes ago, 192.0.2.1[gw]...198.51.100.9[office]\n"
        "     office{4}:  INSTALLED, TUNNEL, reqid 1, ESP SPIs: c1 c2\n"
        "  site[b]-two[12]: ESTABLISHED 5 seconds ago, 192.0.2.1...203.0.113.4\n"
        "     nobracket: ESTABLISHED 1 hour ago\n"
        "     lab[1]: CONNECTING, 192.0.2.1[%any]...203.0.113.5[%any]\n";
    EXPECT_EQ((std::vector<std::string>{"office", "site[b]-two"}),
              StatisticsController::parseEstablishedConnections(status));
}

// One security association as "ip -s xfrm state" prints it.
std::string association(const std::string& source, const std::string& destination, const std::string& bytes,
                        const std::string& packets, const std::string& use) {
    // Builds the text of one association from its two addresses, its byte and packet counts and
    // its use time, between fixed lines the parser must skip.
    return "src " + source + " dst " + destination + "\n\tproto esp spi 0xc0a80001 reqid 1 mode tunnel\n"
           "\treplay-window 0 flag af-unspec\n\tlifetime config:\n\t  limit: soft (INF)(bytes), hard (INF)(bytes)\n"
           "\t  expire use: soft 0(sec), hard 0(sec)\n\tlifetime current:\n\t  " + bytes + "(bytes), " + packets +
           "(packets)\n\t  add 2026-12-14 09:00:00 use " + use + "\n\tstats:\n\t  replay-window 0 replay 0 failed 0\n";
}

TEST(StatisticsTunnels, UsedAssociationsAreSummedPerPeerAndNamedByTheTunnel) {
    const std::string local = "10.64.1.2";
    const std::string states = association(local, "198.51.100.9", "3000000000", "10", "2026-12-14 09:00:01") +
                               association("198.51.100.9", local, "3000000000", "20", "2026-12-14 09:00:02") +
                               association(local, "198.51.100.9", "1000", "1", "2026-12-14 09:00:03") +
                               association(local, "203.0.113.4", "500", "5", "-") +
                               association("192.0.2.1", "203.0.113.7", "70", "7", "2026-12-14 09:00:04");
    const Json::Value records = StatisticsController::parseXfrmStates(states);
    // Five associations give four records: the one whose use time is "-" is left out.
    ASSERT_EQ(4u, records.size()) << compactJson(records);
    // Records keep addresses and counts as strings, in the order of the text, so the second
    // association, from the peer, is records[1].
    EXPECT_EQ(parseJson(R"({"srcIpAdd": "198.51.100.9", "dstIpAdd": "10.64.1.2", "bytes": "3000000000",
                            "packets": "20"})"),
              records[1]);

    const Json::Value tunnels = parseJson(R"([{"name": "elsewhere", "remoteWanIp": "203.0.113.9"},
                                              {"name": "office", "remoteWanIp": "198.51.100.9"},
                                              {"name": "second", "remoteWanIp": "198.51.100.9"}])");
    EXPECT_EQ(parseJson(R"([
        {"tunnelName": "10.64.1.2 - 198.51.100.9", "name": "office", "txBytes": 3000001000, "txPackets": 11,
         "rxBytes": 3000000000, "rxPackets": 20},
        {"tunnelName": "203.0.113.7 - 192.0.2.1", "name": "203.0.113.7 - 192.0.2.1", "txBytes": 0, "txPackets": 0,
         "rxBytes": 70, "rxPackets": 7}])"),
              StatisticsController::sumIpsecTraffic(records, local, tunnels));
    // No records gives null, not an empty array.
    EXPECT_TRUE(StatisticsController::sumIpsecTraffic(Json::Value(Json::arrayValue), local, tunnels).isNull());
}

// A missing file, or one with no comma-separated line, reports available false. Otherwise only the
// TCP/UDP read and write counts are taken, as numbers for rx and tx (5000000000 is past 32 bits),
// with "n/a" where a count is absent. The TUN/TAP count is not used.
TEST(StatisticsTunnels, OpenVpnStatusFiles) {
    const struct {
        const char* name;
        std::string text;
        bool found;
        const char* expected;
    } cases[] = {
        {"no file", "", false, R"({"rx": "n/a", "tx": "n/a", "available": false})"},
        {"client counts",
         "OpenVPN STATISTICS\nUpdated,Mon Dec 14 09:00:00 2026\nTUN/TAP read bytes,10\n"
         "TCP/UDP read bytes,5000000000\nTCP/UDP write bytes,42\nEND\n",
         true, R"({"rx": 5000000000, "tx": 42, "available": true})"},
        {"lines without the byte counts", "OpenVPN STATISTICS\nUpdated,Mon Dec 14 09:00:00 2026\nEND\n", true,
         R"({"rx": "n/a", "tx": "n/a", "available": true})"},
        {"no comma-separated line", "OpenVPN STATISTICS\nEND\n", true,
         R"({"rx": "n/a", "tx": "n/a", "available": false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseJson(c.expected), StatisticsController::parseOvpnTraffic(c.text, c.found));
    }

    // Client rows sit between the column line and ROUTING TABLE, and the routing rows name alice
    // again.
    const std::string server =
        "OpenVPN CLIENT LIST\nUpdated,Mon Dec 14 09:00:00 2026\n"
        "Common Name,Real Address,Bytes Received,Bytes Sent,Connected Since\n"
        "alice,203.0.113.5:51234,6000000000,5678,Mon Dec 14 08:00:00 2026\n"
        "short,line\n"
        "bob,[2001:db8::1]:1194,1,2,Mon Dec 14 08:30:00 2026\n"
        "ROUTING TABLE\n"
        "Virtual Address,Common Name,Real Address,Last Ref\n"
        "10.8.0.6,alice,203.0.113.5:51234,Mon Dec 14 09:00:00 2026\n"
        "GLOBAL STATS\nEND\n";
    // Each client row with all five fields becomes one entry. The port is cut from the real
    // address, IPv6 brackets too, byte counts become numbers, and "short,line" is skipped. alice
    // appears once although the routing table names her too.
    EXPECT_EQ(parseJson(R"([
        {"name": "alice", "ip": "203.0.113.5", "rx": 6000000000, "tx": 5678, "since": "Mon Dec 14 08:00:00 2026"},
        {"name": "bob", "ip": "2001:db8::1", "rx": 1, "tx": 2, "since": "Mon Dec 14 08:30:00 2026"}])"),
              StatisticsController::parseOvpnClients(server));
}

}  // namespace
