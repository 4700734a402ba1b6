// Whether text messaging is on.
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

namespace {

bool fetchSms(Json::Value& result) {
    static NrvCachedData cache("?fields=sms");
    return cache.get(result);
}

}  // namespace

std::vector<ScalarSpec> specs::smsScalars() {
    return {
        {"nrvSMSEnabled", {18, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["sms"]["enabled"])); },
         MibValue::integer(0)},
    };
}

void RegisterRouterSmsMib() { registerScalars(fetchSms, specs::smsScalars()); }

}  // namespace gwxsnmp
