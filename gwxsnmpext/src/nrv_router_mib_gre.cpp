/*
 * Serves one table row per element of greTunnels from the cached "?fields=greTunnels" answer. The
 * TableSpec bundles the fetch, the row splitter and four column readers for registerTable.
 */
#include "nrv_router_mib_gre.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace gremib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=greTunnels");
    return cache.get(result);
}

}  // namespace

// The 5 is the highest column number and must match the last column entry. Columns 4 and 5 both
// read remoteIp, as its address type and as its address.
const TableSpec& table() {
    static const TableSpec spec{
        "nrv_router_mib_gre",
        "nrvGreTunnelsTable",
        {9, 1, 1},
        "malloc failed in init_nrvGreTunnelsTable",
        fetch,
        [](const Json::Value& result, RowList& rows) { return mibvalues::arrayRows(result["greTunnels"], rows); },
        5,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return inetAddressType(row["remoteIp"]); }, MibValue::integer(0)},
            {5, [](const Json::Value& row) { return inetAddressValue(row["remoteIp"]); }, MibValue::octets("")},
        },
    };
    return spec;
}

}  // namespace gremib

void RegisterRouterGreMib() { registerTable(gremib::table()); }

}  // namespace gwxsnmp
