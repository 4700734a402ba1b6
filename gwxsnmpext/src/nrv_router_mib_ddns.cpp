/*
 * Publishes the dynamic DNS settings as three scalars. Each one is computed from a single cached
 * "?fields=ddns" answer, which registerScalars pairs with the spec list.
 */
#include "nrv_router_mib_ddns.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace ddnsmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=ddns");
    return cache.get(result);
}

// Each entry holds the object name, its OID suffix under the group, a lambda that reads the
// answer, and a fallback. The type and the address both read "server".
const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvDdnsEnabled", {6, 1, 1},
         [](const Json::Value& r) { return MibValue::integer(truthValue(r["ddns"]["enabled"])); },
         MibValue::integer(0)},
        {"nrvDdnsServiceProviderInetAddrType", {6, 1, 2},
         [](const Json::Value& r) { return inetAddressType(r["ddns"]["server"]); }, MibValue::integer(0)},
        {"nrvDdnsServiceProviderInetAddr", {6, 1, 3},
         [](const Json::Value& r) { return inetAddressValue(r["ddns"]["server"]); }, MibValue::octets("")},
    };
    return list;
}

}  // namespace ddnsmib

void RegisterRouterDdnsMib() { registerScalars(ddnsmib::fetch, ddnsmib::scalars()); }

}  // namespace gwxsnmp
