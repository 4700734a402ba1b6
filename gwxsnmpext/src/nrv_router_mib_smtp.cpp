/*
 * Answers the e-mail client's scalars from one cached query of the smtp object, registered with
 * fetch by RegisterRouterSmtpMib.
 */
#include "nrv_router_mib_smtp.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace smtpmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=smtp");
    return cache.get(result);
}


const std::vector<ScalarSpec>& scalars() {
    // serverAddress feeds both address objects: inetAddressType gives its kind and
    // inetAddressValue its bytes, with 0 and an empty string as the fallbacks.
    static const std::vector<ScalarSpec> list = {
        {"nrvSmtpEnabled", {17, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["smtp"]["enabled"])); },
         MibValue::integer(0)},
        {"nrvSmtpServerAddrType", {17, 1, 2},
         [](const Json::Value& result) { return inetAddressType(result["smtp"]["serverAddress"]); },
         MibValue::integer(0)},
        {"nrvSmtpServerAddr", {17, 1, 3},
         [](const Json::Value& result) { return inetAddressValue(result["smtp"]["serverAddress"]); },
         MibValue::octets("")},
    };
    return list;
}

}  // namespace smtpmib

void RegisterRouterSmtpMib() { registerScalars(smtpmib::fetch, smtpmib::scalars()); }

}  // namespace gwxsnmp
