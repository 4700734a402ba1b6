/*
 * Tests of the interface, DNS, dynamic DNS, DHCP server and WAN manager modules against fixture
 * answers of the API. Tables are built with buildRows, through tableRows, and read one cell at a
 * time with readCell. Scalars are looked up by object name with scalar. Truth values read as 1 for
 * true and 2 for false. Address types read as 0 for an empty text, 1 for IPv4 with four bytes, and
 * 16 for a host name served as text.
 */
#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "nrv_router_mib_ddns.h"
#include "nrv_router_mib_dhcp_srv.h"
#include "nrv_router_mib_dns.h"
#include "nrv_router_mib_ni.h"
#include "nrv_router_mib_wanmgmt.h"

using namespace gwxsnmp;
using gwxsnmp::testing::octets;
using gwxsnmp::testing::scalar;
using gwxsnmp::testing::tableRows;
using TestJson::parseJson;

namespace {

// Interfaces as the API stores them: upper-case LAN/WAN, "--" for no bridge.
const char* const INTERFACES = R"({"ni": {"nis": [
    {"name": "eth0", "type": "LAN", "nitype": "ETHER", "available": false, "bridge": "br0"},
    {"name": "eth1", "type": "LAN", "nitype": "ETHER", "available": true, "bridge": "br0",
     "MAC": "00:0a:95:9d:68:16", "ipv4": {"mode": "", "ip": "", "mask": "", "gateway": "", "dns1": "", "dns2": ""}},
    {"name": "eth2", "type": "LAN", "nitype": "ETHER", "bridge": "--"},
    {"name": "br0", "type": "LAN", "nitype": "BRIDGE", "available": true, "bridge": "br0", "MAC": "0:0a:95:9d:68:16",
     "ipv4": {"mode": "STATIC", "ip": "192.168.2.1", "mask": "255.255.255.0", "gateway": "",
              "dns1": "8.8.8.8", "dns2": "dns.example.com"}},
    {"name": "ppp0", "type": "WAN", "nitype": "PPP", "available": "true", "bridge": "--"},
    "wlan9",
    {"name": "wlan0", "type": "WAN", "nitype": "WIFI_AS_WAN", "available": true, "bridge": "--",
     "MAC": "02:00:00:00:00:01", "ipv4": {"mode": "DHCP-ADDRESSES-ONLY", "ip": "10.0.0.5", "gateway": "10.0.0.1"}}
]}})";

}  // namespace

// Of the seven entries, only eth1, br0 and wlan0 carry "available" as the boolean true. eth0 is
// false, eth2 has no flag, ppp0 has the string "true", and "wlan9" is not an object. Rows keep the
// order of the answer.
TEST(InterfaceTable, OnlyAvailableInterfacesAreRows) {
    const RowList rows = tableRows(nimib::table(), INTERFACES);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("eth1", rows[0]["name"].asString());
    EXPECT_EQ("br0", rows[1]["name"].asString());
    EXPECT_EQ("wlan0", rows[2]["name"].asString());

    RowList none;
    // A "nis" member that is an object rather than a list makes the build fail and leaves the row
    // list empty.
    EXPECT_FALSE(buildRows(nimib::table(), parseJson(R"({"ni": {"nis": {}}})"), none));
    EXPECT_EQ(0u, none.size());
}

// Columns 3 and 4 are read from the stored words: LAN gives 1 and WAN gives 2; ETHER gives 1,
// BRIDGE gives 5 and WIFI_AS_WAN gives 3. Column 7 gives 1 for an empty mode, 2 for STATIC and 4
// for DHCP-ADDRESSES-ONLY. Columns 8, 11, 13 and 15 are address types, each followed by its
// address.
TEST(InterfaceTable, ColumnsOfEachRow) {
    const TableSpec& table = nimib::table();
    const RowList rows = tableRows(table, INTERFACES);
    ASSERT_EQ(3u, rows.size());
    // Six zero bytes are expected where the MAC text does not parse. For example, br0's "0:0a:…"
    // has a one-digit first part, which parseMacAddress rejects.
    const MibValue noMac = octets({0, 0, 0, 0, 0, 0});
    const struct {
        unsigned row;
        unsigned column;
        MibValue value;
    } cells[] = {
        // a member of the bridge br0
        {0, 2, MibValue::octets("eth1")},
        {0, 3, MibValue::integer(1)},
        {0, 4, MibValue::integer(1)},
        {0, 5, MibValue::octets("br0")},
        {0, 6, octets({0x00, 0x0a, 0x95, 0x9d, 0x68, 0x16})},
        {0, 7, MibValue::integer(1)},
        {0, 8, MibValue::integer(0)},
        {0, 9, MibValue::octets("")},
        // the bridge itself reports its own mode and addresses
        {1, 4, MibValue::integer(5)},
        {1, 6, noMac},
        {1, 7, MibValue::integer(2)},
        {1, 8, MibValue::integer(1)},
        {1, 9, octets({192, 168, 2, 1})},
        {1, 10, octets({255, 255, 255, 0})},
        {1, 11, MibValue::integer(0)},
        {1, 12, MibValue::octets("")},
        {1, 13, MibValue::integer(1)},
        {1, 14, octets({8, 8, 8, 8})},
        {1, 15, MibValue::integer(16)},
        {1, 16, MibValue::octets("dns.example.com")},
        // no bridge
        {2, 3, MibValue::integer(2)},
        {2, 4, MibValue::integer(3)},
        {2, 5, MibValue::octets("")},
        {2, 7, MibValue::integer(4)},
        {2, 9, octets({10, 0, 0, 5})},
        {2, 10, MibValue::octets("")},
        {2, 12, octets({10, 0, 0, 1})},
    };
    // The row index is shown counting from 1 in the failure message.
    for (const auto& c : cells) {
        EXPECT_MIB_EQ(c.value, readCell(table, rows[c.row], c.column)) << "row " << c.row + 1 << " column " << c.column;
    }
    // Column 17 lies past the table's columns, so readCell leaves the value unset.
    EXPECT_EQ(MibValue::UNSET, readCell(table, rows[0], 17).kind);
    // A malformed member gives the column's fallback.
    const Json::Value broken = parseJson(R"({"name": ["eth3"], "bridge": {}, "MAC": 7, "ipv4": "none"})");
    EXPECT_MIB_EQ(MibValue::octets(""), readCell(table, broken, 2));
    EXPECT_MIB_EQ(noMac, readCell(table, broken, 6));
    EXPECT_MIB_EQ(MibValue::integer(0), readCell(table, broken, 7));
    EXPECT_MIB_EQ(MibValue::integer(0), readCell(table, broken, 8));
}

// The empty secondary server gives type 0 and empty octets rather than a failure. Dynamic DNS
// reads "enabled": false as 2, and reads its server name as type 16 carrying the text.
TEST(DnsModules, ServersAsAddressPairs) {
    const Json::Value dns = parseJson(R"({"dns": {"enabled": true, "primary": "8.8.4.4", "secondary": ""}})");
    const auto& scalars = dnsmib::scalars();
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvDnsForwarderEnabled", dns));
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvDnsStaticPrimaryHostType", dns));
    EXPECT_MIB_EQ(octets({8, 8, 4, 4}), scalar(scalars, "nrvDnsStaticPrimaryHost", dns));
    EXPECT_MIB_EQ(MibValue::integer(0), scalar(scalars, "nrvDnsStaticSecondaryHostType", dns));
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvDnsStaticSecondaryHost", dns));

    const Json::Value ddns = parseJson(R"({"ddns": {"enabled": false, "server": "members.ddns.example.org"}})");
    EXPECT_MIB_EQ(MibValue::integer(2), scalar(ddnsmib::scalars(), "nrvDdnsEnabled", ddns));
    EXPECT_MIB_EQ(MibValue::integer(16), scalar(ddnsmib::scalars(), "nrvDdnsServiceProviderInetAddrType", ddns));
    EXPECT_MIB_EQ(MibValue::octets("members.ddns.example.org"),
                  scalar(ddnsmib::scalars(), "nrvDdnsServiceProviderInetAddr", ddns));
}

// Column 5 is the type of the gateway in column 6. Row 1's "x y" range start is not an address, so
// column 8 comes out as empty octets.
TEST(DhcpServerTable, OneRowPerServer) {
    const TableSpec& table = dhcpsrvmib::table();
    const RowList rows = tableRows(table, R"({"dhcp": {"dhcps": [
        {"interface": "br0", "enabled": true, "domain": "lan", "defaultGateway": "192.168.2.1",
         "rangeStart": "192.168.2.100", "rangeEnd": "192.168.2.250"},
        {"interface": "wlan1", "enabled": false, "domain": "", "defaultGateway": "", "rangeStart": "x y",
         "rangeEnd": ""}]}})");
    ASSERT_EQ(2u, rows.size());
    EXPECT_MIB_EQ(MibValue::octets("br0"), readCell(table, rows[0], 2));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 3));
    EXPECT_MIB_EQ(MibValue::octets("lan"), readCell(table, rows[0], 4));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 5));
    EXPECT_MIB_EQ(octets({192, 168, 2, 1}), readCell(table, rows[0], 6));
    EXPECT_MIB_EQ(octets({192, 168, 2, 100}), readCell(table, rows[0], 8));
    EXPECT_MIB_EQ(octets({192, 168, 2, 250}), readCell(table, rows[0], 9));
    EXPECT_MIB_EQ(MibValue::integer(2), readCell(table, rows[1], 3));
    EXPECT_MIB_EQ(MibValue::integer(0), readCell(table, rows[1], 7));
    EXPECT_MIB_EQ(MibValue::octets(""), readCell(table, rows[1], 8));

    RowList none;
    // Without a "dhcps" list the build fails.
    EXPECT_FALSE(buildRows(table, parseJson(R"({"dhcp": {}})"), none));
}

// Rows follow the configured order in "wanmngr". Each joins the first "waninfo" entry with the
// same interface and needs that entry to be available. For example, eth1's later available twin is
// never used. Column 3 reads "current" and column 4 reads "enabled" as 1 or 2. Column 5 is the
// priority. Column 6 gives 1 for ACTIVE and 0 for a mode it does not know.
TEST(WanManagerTable, ConfiguredWansJoinTheirLiveState) {
    const TableSpec& table = wanmgmtmib::table();
    const RowList rows = tableRows(table, R"({
        "wanmngr": {"wans": [
            {"interface": "eth0", "priority": 1, "monitor": {"mode": "ACTIVE"}},
            {"interface": "ppp0", "priority": 2, "monitor": {"mode": "PASSIVE"}},
            {"interface": "wlan0", "priority": 3, "monitor": {"mode": "ACTIVE"}},
            {"interface": "eth1", "priority": 4, "monitor": {"mode": "ACTIVE"}},
            {"interface": "eth2", "priority": 5, "monitor": {"mode": "OTHER"}}]},
        "waninfo": {"wans": [
            {"interface": "eth1", "available": false, "current": false, "enabled": true},
            {"interface": "eth0", "available": true, "current": true, "enabled": true},
            {"interface": "ppp0", "available": false, "current": false, "enabled": true},
            {"interface": "eth1", "available": true, "current": false, "enabled": true},
            {"interface": "eth2", "available": true, "current": false, "enabled": false}]}})");
    // ppp0 is not available, wlan0 is not live, eth1's first twin is not available.
    ASSERT_EQ(2u, rows.size());
    EXPECT_MIB_EQ(MibValue::octets("eth0"), readCell(table, rows[0], 2));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 3));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 4));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 5));
    EXPECT_MIB_EQ(MibValue::integer(1), readCell(table, rows[0], 6));
    EXPECT_MIB_EQ(MibValue::octets("eth2"), readCell(table, rows[1], 2));
    EXPECT_MIB_EQ(MibValue::integer(2), readCell(table, rows[1], 3));
    EXPECT_MIB_EQ(MibValue::integer(2), readCell(table, rows[1], 4));
    EXPECT_MIB_EQ(MibValue::integer(5), readCell(table, rows[1], 5));
    EXPECT_MIB_EQ(MibValue::integer(0), readCell(table, rows[1], 6));
}

// Each answer fails as a whole and yields no rows: a null or missing "waninfo", a "wanmngr"
// without "wans", one non-boolean live flag, and an interface that is a list.
TEST(WanManagerTable, NoRowsFromAnIncompleteOrBrokenAnswer) {
    const char* const answers[] = {
        R"({"wanmngr": {"wans": [{"interface": "eth0"}]}, "waninfo": null})",
        R"({"wanmngr": {"wans": [{"interface": "eth0"}]}})",
        R"({"wanmngr": {}, "waninfo": {"wans": []}})",
        // one live flag that is not a boolean spoils the whole table
        R"({"wanmngr": {"wans": [{"interface": "eth0"}, {"interface": "ppp0"}]},
            "waninfo": {"wans": [{"interface": "eth0", "available": true},
                                 {"interface": "ppp0", "available": "yes"}]}})",
        R"({"wanmngr": {"wans": [{"interface": ["eth0"]}]}, "waninfo": {"wans": []}})",
    };
    for (const char* answer : answers) {
        // A fresh list per answer keeps the size check for that answer alone.
        RowList rows;
        EXPECT_FALSE(buildRows(wanmgmtmib::table(), parseJson(answer), rows)) << answer;
        EXPECT_EQ(0u, rows.size()) << answer;
    }
}
