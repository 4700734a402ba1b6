/*
 * Serves one table row per element of ovpnTunnels from the cached "?fields=ovpnTunnels" answer.
 * Its columns hold the tunnel's name, enabled flag and type, bundled in a TableSpec for
 * registerTable.
 */
#include "nrv_router_mib_openvpn.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace openvpnmib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=ovpnTunnels");
    return cache.get(result);
}

// Column 4 is the row's type member, given as the enum value its parser produces.
MibValue tunnelType(const Json::Value& row) {
    return mibvalues::enumValue(nrvroutermib::parseOpenVpnTynnelType, row["type"]);
}

}  // namespace

// The 4 is the highest column and is kept equal to the last column number in the list.
const TableSpec& table() {
    static const TableSpec spec{
        "nrv_router_mib_openvpn",
        "nrvOpenVpnTunnelsTable",
        {11, 1, 1},
        "malloc failed in init_nrvOpenVpnTunnelsTable",
        fetch,
        [](const Json::Value& result, RowList& rows) { return mibvalues::arrayRows(result["ovpnTunnels"], rows); },
        4,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, tunnelType, MibValue::integer(0)},
        },
    };
    return spec;
}

}  // namespace openvpnmib

void RegisterRouterOpenVpnMib() { registerTable(openvpnmib::table()); }

}  // namespace gwxsnmp
