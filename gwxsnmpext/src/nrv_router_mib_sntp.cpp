// The time client: on or off, its polling interval, and its servers (a
// table in the same group as the two scalars).
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

namespace {

bool fetchSntp(Json::Value& result) {
    static NrvCachedData cache("?fields=sntp/enabled,sntp/pollingTime,sntp/servers");
    return cache.get(result);
}

// The API lists servers as texts; anything else names no server, rather
// than passing a number off as a host name.
MibValue serverType(const Json::Value& server) {
    return server.isString() ? inetAddressType(server) : MibValue::integer(0);
}

MibValue serverAddress(const Json::Value& server) {
    return server.isString() ? inetAddressValue(server) : MibValue::octets("");
}

}  // namespace

std::vector<ScalarSpec> specs::sntpScalars() {
    return {
        {"nrvSntpEnabled", {19, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["sntp_enabled"])); },
         MibValue::integer(0)},
        {"nrvSntpInterval", {19, 1, 2},
         [](const Json::Value& result) { return MibValue::integer(integerValue(result["sntp_pollingTime"])); },
         MibValue::integer(0)},
    };
}

TableSpec specs::sntpServersTable() {
    return TableSpec{
        "nrv_router_mib_sntp",
        "nrvSntpServersTable",
        {19, 1, 3},
        "malloc failed in init_nrvSntpServersTable",
        fetchSntp,
        [](const Json::Value& result, Json::Value& rows) { return arrayRows(result["sntp_servers"], rows); },
        3,
        {
            {2, serverType, MibValue::integer(0)},
            {3, serverAddress, MibValue::octets("")},
        },
    };
}

void RegisterRouterSntpMib() {
    registerScalars(fetchSntp, specs::sntpScalars());
    registerTable(specs::sntpServersTable());
}

}  // namespace gwxsnmp
