// The connection to the remote-management service.
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

namespace {

bool fetchRemoteManagement(Json::Value& result) {
    static NrvCachedData cache("?fields=remoteManagement");
    return cache.get(result);
}

}  // namespace

std::vector<ScalarSpec> specs::remoteManagementScalars() {
    return {
        {"nrvRemMgmtEnabled", {20, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["remoteManagement"]["enabled"])); },
         MibValue::integer(0)},
        {"nrvRemMgmtServerPort", {20, 1, 2},
         [](const Json::Value& result) { return MibValue::gauge32(result["remoteManagement"]["serverPort"].asUInt()); },
         MibValue::gauge32(0)},
        {"nrvRemMgmtServerAddrType", {20, 1, 3},
         [](const Json::Value& result) { return inetAddressType(result["remoteManagement"]["serverName"]); },
         MibValue::integer(0)},
        {"nrvRemMgmtServerAddr", {20, 1, 4},
         [](const Json::Value& result) { return inetAddressValue(result["remoteManagement"]["serverName"]); },
         MibValue::octets("")},
    };
}

void RegisterRouterRemoteManagementMib() { registerScalars(fetchRemoteManagement, specs::remoteManagementScalars()); }

}  // namespace gwxsnmp
