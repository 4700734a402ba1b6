/*
 * Serves the DHCP server table from the cached "?fields=dhcp" answer. fetch gets the answer, rows
 * turns each element of dhcp.dhcps into a row, and each column lambda reads one member of that
 * row. All of these are bundled in the TableSpec that registerTable receives.
 */
#include "nrv_router_mib_dhcp_srv.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace dhcpsrvmib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=dhcp");
    return cache.get(result);
}

// Leaves the shape checks of dhcp.dhcps to arrayRows and returns its result as the rows callback's
// answer.
bool rows(const Json::Value& result, RowList& rows) {
    const Json::Value& servers = result["dhcp"]["dhcps"];
    return mibvalues::arrayRows(servers, rows);
}

}  // namespace

// Column numbers start at 2, and 9 is the highest. The default gateway and the range start each
// get a type column and an address column. rangeEnd has only its address, in column 9.
const TableSpec& table() {
    static const TableSpec spec = {
        "nrv_router_mib_dhcp_srv",
        "nrvRouterDhcpSrvTable",
        {7, 1, 1},
        "malloc failed in init_nrvDhcpSrvTable",
        fetch,
        rows,
        9,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["interface"])); },
             MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return MibValue::octets(textValue(row["domain"])); },
             MibValue::octets("")},
            {5, [](const Json::Value& row) { return inetAddressType(row["defaultGateway"]); }, MibValue::integer(0)},
            {6, [](const Json::Value& row) { return inetAddressValue(row["defaultGateway"]); }, MibValue::octets("")},
            {7, [](const Json::Value& row) { return inetAddressType(row["rangeStart"]); }, MibValue::integer(0)},
            {8, [](const Json::Value& row) { return inetAddressValue(row["rangeStart"]); }, MibValue::octets("")},
            {9, [](const Json::Value& row) { return inetAddressValue(row["rangeEnd"]); }, MibValue::octets("")},
        },
    };
    return spec;
}

}  // namespace dhcpsrvmib

void RegisterRouterDhcpSrvMib() { registerTable(dhcpsrvmib::table()); }

}  // namespace gwxsnmp
