/*
 * Publishes the DNS forwarder flag and its primary and secondary static servers as five scalars.
 * All five are read from one cached "?fields=dns" answer, which registerScalars pairs with the
 * list.
 */
#include "nrv_router_mib_dns.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace dnsmib {

// The cache is a function-local static, so it is built on the first call and reused by every later
// query.
bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=dns");
    return cache.get(result);
}

// Each server takes two consecutive suffixes, type then address, and both read the same member.
// For example, the primary answers 5.1.2 and 5.1.3.
const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvDnsForwarderEnabled", {5, 1, 1},
         [](const Json::Value& r) { return MibValue::integer(truthValue(r["dns"]["enabled"])); }, MibValue::integer(0)},
        {"nrvDnsStaticPrimaryHostType", {5, 1, 2},
         [](const Json::Value& r) { return inetAddressType(r["dns"]["primary"]); }, MibValue::integer(0)},
        {"nrvDnsStaticPrimaryHost", {5, 1, 3},
         [](const Json::Value& r) { return inetAddressValue(r["dns"]["primary"]); }, MibValue::octets("")},
        {"nrvDnsStaticSecondaryHostType", {5, 1, 4},
         [](const Json::Value& r) { return inetAddressType(r["dns"]["secondary"]); }, MibValue::integer(0)},
        {"nrvDnsStaticSecondaryHost", {5, 1, 5},
         [](const Json::Value& r) { return inetAddressValue(r["dns"]["secondary"]); }, MibValue::octets("")},
    };
    return list;
}

}  // namespace dnsmib

void RegisterRouterDnsMib() { registerScalars(dnsmib::fetch, dnsmib::scalars()); }

}  // namespace gwxsnmp
