/*
 * Answers the time client's two scalars and its servers table from one cached query, so
 * RegisterRouterSntpMib registers both against the same fetch. The table builds its rows from the
 * sntp_servers array and hands each row to the column readers, which is why serverType and
 * serverAddress take a single server value.
 */
#include "nrv_router_mib_sntp.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace sntpmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=sntp/enabled,sntp/pollingTime,sntp/servers");
    return cache.get(result);
}

namespace {

// The API lists servers as texts; anything else names no server, rather
// than passing a number off as a host name.
MibValue serverType(const Json::Value& server) {
    return server.isString() ? inetAddressType(server) : MibValue::integer(0);
}

MibValue serverAddress(const Json::Value& server) {
    // Returns the empty octet string whenever serverType returns 0, so the type and address of a
    // row agree for a server that is not text.
    return server.isString() ? inetAddressValue(server) : MibValue::octets("");
}

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvSntpEnabled", {19, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["sntp_enabled"])); },
         MibValue::integer(0)},
        {"nrvSntpInterval", {19, 1, 2},
         [](const Json::Value& result) { return MibValue::integer(integerValue(result["sntp_pollingTime"])); },
         MibValue::integer(0)},
    };
    return list;
}

// The 3 equals the highest column listed; column 2 gives the address type and column 3 the
// address, both read from the same server value.
const TableSpec& table() {
    static const TableSpec spec{
        "nrv_router_mib_sntp",
        "nrvSntpServersTable",
        {19, 1, 3},
        "malloc failed in init_nrvSntpServersTable",
        fetch,
        [](const Json::Value& result, RowList& rows) { return mibvalues::arrayRows(result["sntp_servers"], rows); },
        3,
        {
            {2, serverType, MibValue::integer(0)},
            {3, serverAddress, MibValue::octets("")},
        },
    };
    return spec;
}

}  // namespace sntpmib

void RegisterRouterSntpMib() {
    registerScalars(sntpmib::fetch, sntpmib::scalars());
    registerTable(sntpmib::table());
}

}  // namespace gwxsnmp
