#include "nrv_router_mib_remotemanagement.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace remotemanagementmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=remoteManagement");
    return cache.get(result);
}


const std::vector<ScalarSpec>& scalars() {
    // A port that asUInt cannot convert, such as -1 in the tests, answers the gauge32(0) fallback.
    static const std::vector<ScalarSpec> list = {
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
    return list;
}

}  // namespace remotemanagementmib

void RegisterRouterRemoteManagementMib() { registerScalars(remotemanagementmib::fetch, remotemanagementmib::scalars()); }

}  // namespace gwxsnmp
