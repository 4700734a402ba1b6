/*
 * Answers the remote-access scalars from one cached query of the API's remoteAccess object. fetch
 * holds the cache, scalars lists each object with its sub-identifiers, reader and fallback, and
 * RegisterRouterRemoteAccessMib hands both to registerScalars. nrvRemoteAccessIcmpLan reads one
 * value through the same pair. Every object but the combined defence flag is built by truth; the
 * tests show such an object answers 1 for true, 2 for false or a missing member, and 0 for a
 * member of another type.
 */
#include "nrv_router_mib_remoteaccess.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace remoteaccessmib {

bool fetch(Answer& result) {
    // Built on the first call and shared by every scalar of this module and by the exported
    // getter.
    static NrvCachedData cache("?fields=remoteAccess");
    return cache.get(result);
}

namespace {

// Prefixes the path with remoteAccess, so truth(name, ids, "ssh", "wan") reads
// remoteAccess.ssh.wan.
ScalarSpec truth(const char* name, std::vector<oid> subIds, const char* feature, const char* member) {
    return mibvalues::truthScalar(name, std::move(subIds), {"remoteAccess", feature, member});
}

// On when any one of the defences is; a member that is not a boolean reads
// as a failure unless an earlier one was already on.
MibValue ipDefenseEnabled(const Json::Value& result) {
    const Json::Value& access = result["remoteAccess"];
    for (const char* feature : {"dosAttackPrevention", "pingLimit", "bruteForcePrevention"}) {
        if (access[feature]["enabled"].asBool()) return MibValue::integer(1);
    }
    // Also reached when none of the three members exists, since a missing member reads as false:
    // the answer {} gives 2.
    return MibValue::integer(2);
}

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvRemoteAccessIpDefenseEnabled", {13, 1, 1, 1}, ipDefenseEnabled, MibValue::integer(0)},
        truth("nrvRemoteAccessDoSPreventEnabled", {13, 1, 1, 2}, "dosAttackPrevention", "enabled"),
        truth("nrvRemoteAccessPingLimitEnabled", {13, 1, 1, 3}, "pingLimit", "enabled"),
        truth("nrvRemoteAccessBruteForcePrevEnabled", {13, 1, 1, 4}, "bruteForcePrevention", "enabled"),
        truth("nrvRemoteAccessSSHEnabled", {13, 1, 2, 1}, "ssh", "enabled"),
        truth("nrvRemoteAccessSSHWan", {13, 1, 2, 2}, "ssh", "wan"),
        truth("nrvRemoteAccessSSHLan", {13, 1, 2, 3}, "ssh", "lan"),
        truth("nrvRemoteAccessIcmpEnabled", {13, 1, 3, 1}, "icmp", "enabled"),
        truth("nrvRemoteAccessIcmpWan", {13, 1, 3, 2}, "icmp", "respondToWan"),
        truth("nrvRemoteAccessIcmpLan", {13, 1, 3, 3}, "icmp", "respondToLan"),
    };
    return list;
}

}  // namespace remoteaccessmib

bool nrvRemoteAccessIcmpLan(long& value) {
    return mibvalues::readInteger(remoteaccessmib::fetch, remoteaccessmib::scalars(), "nrvRemoteAccessIcmpLan", value);
}

void RegisterRouterRemoteAccessMib() { registerScalars(remoteaccessmib::fetch, remoteaccessmib::scalars()); }

}  // namespace gwxsnmp
