// The tunnel tables read from fixture answers of the API.
#include <gtest/gtest.h>

#include "ModuleTestSupport.h"
#include "nrv_router_mib_gre.h"
#include "nrv_router_mib_ipsec.h"
#include "nrv_router_mib_openvpn.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

namespace {

// GRE and IPsec rows have the same columns; only the address member differs.
struct AddressedTunnels {
    const TableSpec& (*table)();
    const char* list;
    const char* addressMember;
};

TEST(TunnelTables, RowsFollowTheListWithTheirAddressTypes) {
    for (const AddressedTunnels& kind : {AddressedTunnels{gremib::table, "greTunnels", "remoteIp"},
                                         AddressedTunnels{ipsecmib::table, "ipsecTunnels", "remoteWanIp"}}) {
        SCOPED_TRACE(kind.list);
        const std::string address = kind.addressMember;
        Json::Value result = answer(R"({"x": [
            {"name": "hq", "enabled": true, "ADDR": "10.0.0.5"},
            {"name": "branch", "enabled": false, "ADDR": "vpn.example.org"},
            {"name": 7, "enabled": "yes", "ADDR": ""},
            {"name": "odd", "ADDR": "two words"}]})");
        // The loop takes each row by reference, so the rename changes `result` itself and not a
        // copy.
        for (Json::Value& row : result["x"]) {
            row[address] = row["ADDR"];
            row.removeMember("ADDR");
        }
        // The copy is made after the renames, so the list under the kind's name already carries
        // the kind's address member.
        result[kind.list] = result["x"];
        // Columns are name, enabled, address type and address. The number 7 is expected as the
        // text "7". Enabled is expected as 1 for true, 2 for false or missing, and 0 for the
        // string "yes".
        const std::vector<std::vector<MibValue>> expected = {
            {MibValue::octets("hq"), MibValue::integer(1), MibValue::integer(1), octets({10, 0, 0, 5})},
            {MibValue::octets("branch"), MibValue::integer(2), MibValue::integer(16), MibValue::octets("vpn.example.org")},
            {MibValue::octets("7"), MibValue::integer(0), MibValue::integer(0), MibValue::octets("")},
            {MibValue::octets("odd"), MibValue::integer(2), MibValue::integer(0), MibValue::octets("")},
        };
        EXPECT_EQ(expected, tableValues(kind.table(), result));
    }
}

TEST(TunnelTables, AnEmptyOrMissingListHasNoRows) {
    // One answer holds all three list names, so each table finds its own list whichever one is
    // under test.
    for (const TableSpec& (*table)() : {gremib::table, ipsecmib::table, openvpnmib::table}) {
        const TableSpec& spec = table();
        SCOPED_TRACE(spec.name);
        RowList rows;
        EXPECT_TRUE(buildRows(spec, answer(R"({"greTunnels": [], "ipsecTunnels": [], "ovpnTunnels": []})"), rows));
        EXPECT_EQ(0u, rows.size());
        // Not an array: no rows either, and the walk sees an empty table.
        EXPECT_FALSE(buildRows(spec, answer(R"({"greTunnels": {}, "ipsecTunnels": "x", "ovpnTunnels": 1})"), rows));
        EXPECT_EQ(0u, rows.size());
    }
}

// The type text is matched without regard to case: "server" still gives 2. An unknown text or a
// non-string gives 0.
TEST(TunnelTables, OpenVpnTypes) {
    const Json::Value result = answer(R"({"ovpnTunnels": [
        {"name": "a", "enabled": true, "type": "CLIENT"},
        {"name": "b", "enabled": true, "type": "server"},
        {"name": "c", "enabled": false, "type": "CUSTOM"},
        {"name": "d", "type": "BRIDGE"},
        {"name": "e", "type": {"kind": "CLIENT"}}]})");
    const long expectedTypes[] = {3, 2, 1, 0, 0};
    const std::vector<std::vector<MibValue>> rows = tableValues(openvpnmib::table(), result);
    ASSERT_EQ(5u, rows.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        ASSERT_EQ(3u, rows[row].size());
        EXPECT_EQ(MibValue::integer(expectedTypes[row]), rows[row][2]) << "row " << row + 1;
    }
    EXPECT_EQ(MibValue::integer(1), rows[0][1]);
    // Row "d" has no "enabled" member and is expected as 2, the same value as false.
    EXPECT_EQ(MibValue::integer(2), rows[3][1]);
}

TEST(TunnelTables, ARowThatIsNotAnObjectAnswersFallbacks) {
    // The list holds a number instead of an object, yet one row still comes back, with every
    // column at its fallback.
    const std::vector<std::vector<MibValue>> rows = tableValues(gremib::table(), answer(R"({"greTunnels": [5]})"));
    const std::vector<std::vector<MibValue>> expected = {
        {MibValue::octets(""), MibValue::integer(0), MibValue::integer(0), MibValue::octets("")}};
    EXPECT_EQ(expected, rows);
}

}  // namespace
