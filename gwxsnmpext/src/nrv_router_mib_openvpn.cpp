// OpenVPN tunnels: one row per configured tunnel.
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {

namespace {

bool fetchOpenVpnTunnels(Json::Value& result) {
    static NrvCachedData cache("?fields=ovpnTunnels");
    return cache.get(result);
}

MibValue tunnelType(const Json::Value& row) {
    return mibvalues::enumValue(nrvroutermib::parseOpenVpnTynnelType, row["type"]);
}

}  // namespace

TableSpec specs::openVpnTunnelsTable() {
    return TableSpec{
        "nrv_router_mib_openvpn",
        "nrvOpenVpnTunnelsTable",
        {11, 1, 1},
        "malloc failed in init_nrvOpenVpnTunnelsTable",
        fetchOpenVpnTunnels,
        [](const Json::Value& result, Json::Value& rows) { return arrayRows(result["ovpnTunnels"], rows); },
        4,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, tunnelType, MibValue::integer(0)},
        },
    };
}

void RegisterRouterOpenVpnMib() { registerTable(specs::openVpnTunnelsTable()); }

}  // namespace gwxsnmp
