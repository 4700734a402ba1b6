/*
 * Answers the single text-messaging flag, sms.enabled as a TruthValue with 0 as its fallback, from
 * one cached query registered with fetch by RegisterRouterSmsMib.
 */
#include "nrv_router_mib_sms.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace smsmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=sms");
    return cache.get(result);
}


const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvSMSEnabled", {18, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["sms"]["enabled"])); },
         MibValue::integer(0)},
    };
    return list;
}

}  // namespace smsmib

void RegisterRouterSmsMib() { registerScalars(smsmib::fetch, smsmib::scalars()); }

}  // namespace gwxsnmp
