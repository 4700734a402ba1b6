/*
 * Publishes the RADIUS client's flags, two host addresses, authentication type and timeout as
 * eight scalars. They come from the cached "?fields=radius" answer, which registerScalars pairs
 * with the list. Flags and hosts degrade to 0 or empty. The authentication type instead answers
 * noSuchInstance when its text is not recognised.
 */
#include "nrv_router_mib_radius.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace radiusmib {

// Unlike most groups' fetch, this one sits outside the anonymous namespace and is declared in the
// header.
bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=radius");
    return cache.get(result);
}

namespace {

// No fallback: an unknown method is not shown as some other one.
MibValue authType(const Json::Value& result) {
    nrvroutermib::RadiusAuthType type;
    // asString turns a missing authType into an empty string, which goes to the parser like any
    // other text.
    if (!nrvroutermib::parseRadiusAuthType(result["radius"]["authType"].asString(), type)) {
        return MibValue::noSuchInstance();
    }
    return MibValue::integer(type);
}

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    // Each host takes two consecutive suffixes, type then address: host answers 8.1.3 and 8.1.4,
    // and secondaryHost answers 8.1.5 and 8.1.6. The timeout is read with asUInt, so a missing
    // member answers 0.
    static const std::vector<ScalarSpec> list = {
        {"nrvRadiusAuthEnabled", {8, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["radius"]["authEnabled"])); },
         MibValue::integer(0)},
        {"nrvRadiusAccountingEnabled", {8, 1, 2},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["radius"]["acctEnabled"])); },
         MibValue::integer(0)},
        {"nrvRadiusPrimaryHostInetAddrType", {8, 1, 3},
         [](const Json::Value& result) { return inetAddressType(result["radius"]["host"]); }, MibValue::integer(0)},
        {"nrvRadiusPrimaryHostInetAddr", {8, 1, 4},
         [](const Json::Value& result) { return inetAddressValue(result["radius"]["host"]); }, MibValue::octets("")},
        {"nrvRadiusSecondaryHostInetAddrType", {8, 1, 5},
         [](const Json::Value& result) { return inetAddressType(result["radius"]["secondaryHost"]); },
         MibValue::integer(0)},
        {"nrvRadiusSecondaryHostInetAddr", {8, 1, 6},
         [](const Json::Value& result) { return inetAddressValue(result["radius"]["secondaryHost"]); },
         MibValue::octets("")},
        {"nrvRadiusAuthType", {8, 1, 7}, authType, MibValue::noSuchInstance()},
        {"nrvRadiusConnectTimeout", {8, 1, 8},
         [](const Json::Value& result) { return MibValue::integer(result["radius"]["timeout"].asUInt()); },
         MibValue::integer(0)},
    };
    return list;
}

}  // namespace radiusmib

void RegisterRouterRadiusMib() { registerScalars(radiusmib::fetch, radiusmib::scalars()); }

}  // namespace gwxsnmp
