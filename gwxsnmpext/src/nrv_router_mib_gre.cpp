// GRE tunnels: one row per configured tunnel.
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

namespace {

bool fetchGreTunnels(Json::Value& result) {
    static NrvCachedData cache("?fields=greTunnels");
    return cache.get(result);
}

}  // namespace

TableSpec specs::greTunnelsTable() {
    return TableSpec{
        "nrv_router_mib_gre",
        "nrvGreTunnelsTable",
        {9, 1, 1},
        "malloc failed in init_nrvGreTunnelsTable",
        fetchGreTunnels,
        [](const Json::Value& result, Json::Value& rows) { return arrayRows(result["greTunnels"], rows); },
        5,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return inetAddressType(row["remoteIp"]); }, MibValue::integer(0)},
            {5, [](const Json::Value& row) { return inetAddressValue(row["remoteIp"]); }, MibValue::octets("")},
        },
    };
}

void RegisterRouterGreMib() { registerTable(specs::greTunnelsTable()); }

}  // namespace gwxsnmp
