/*
 * Answers the web-access scalars from one cached query for the HTTP, HTTPS and time-out settings.
 * The answer names each requested path with its slash turned into an underscore, so the readers
 * look up remoteAccess_http and the like as top-level keys. scalars lists the objects and
 * RegisterRouterRemoteAccessHttpMib registers them with fetch.
 */
#include "nrv_router_mib_remoteaccesshttp.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace remoteaccesshttpmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=remoteAccess/http,remoteAccess/https,remoteAccess/timeoutSeconds");
    return cache.get(result);
}

namespace {

// Unlike the remote-access helper it adds no prefix, because group is already the flattened
// top-level key.
ScalarSpec truth(const char* name, std::vector<oid> subIds, const char* group, const char* member) {
    return mibvalues::truthScalar(name, std::move(subIds), {group, member});
}

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    // The time-out goes through integerValue, which the tests show gives 0 for the quoted text
    // "300"; 0 is also the fallback.
    static const std::vector<ScalarSpec> list = {
        {"nrvRemoteAccessHTTPSessionTimeout", {12, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(integerValue(result["remoteAccess_timeoutSeconds"])); },
         MibValue::integer(0)},
        truth("nrvRemoteAccessHTTPEnabled", {12, 1, 2, 1}, "remoteAccess_http", "enabled"),
        truth("nrvRemoteAccessHTTPWan", {12, 1, 2, 2}, "remoteAccess_http", "wan"),
        truth("nrvRemoteAccessHTTPLan", {12, 1, 2, 3}, "remoteAccess_http", "lan"),
        truth("nrvRemoteAccessHTTPtoHTTPs", {12, 1, 2, 4}, "remoteAccess_http", "redirectToHttps"),
        truth("nrvRemoteAccessHTTPsEnabled", {12, 1, 3, 1}, "remoteAccess_https", "enabled"),
        truth("nrvRemoteAccessHTTPsWan", {12, 1, 3, 2}, "remoteAccess_https", "wan"),
        truth("nrvRemoteAccessHTTPsLan", {12, 1, 3, 3}, "remoteAccess_https", "lan"),
    };
    return list;
}

}  // namespace remoteaccesshttpmib

void RegisterRouterRemoteAccessHttpMib() { registerScalars(remoteaccesshttpmib::fetch, remoteaccesshttpmib::scalars()); }

}  // namespace gwxsnmp
