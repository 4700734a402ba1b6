// The e-mail client's settings.
#include "NrvJsonDb.h"
#include "NrvModuleSpecs.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

namespace {

bool fetchSmtp(Json::Value& result) {
    static NrvCachedData cache("?fields=smtp");
    return cache.get(result);
}

}  // namespace

std::vector<ScalarSpec> specs::smtpScalars() {
    return {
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
}

void RegisterRouterSmtpMib() { registerScalars(fetchSmtp, specs::smtpScalars()); }

}  // namespace gwxsnmp
