/*
 * Cellular link group (21.1): scalars read from one cached answer holding the capabilities, the
 * ppp settings and the ppp0 interface statistics. Every getter first checks the cell capability,
 * so a board without it answers 0, an empty text, zero ticks or no instance. The four wake-up
 * flags are also exported as plain getters that look up their spec by name.
 */
#include "nrv_router_mib_cellular.h"

#include <strings.h>

#include <string>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace cellularmib {

namespace {

using mibvalues::hasCapability;

// Answered while the cellular link is switched off.
const long LINK_DISABLED = 9;

const Json::Value& ppp(const Json::Value& result) { return result["ppp"]; }

bool cell(const Json::Value& result) { return hasCapability(result, "cell"); }

// The order of checks matters. No cell capability, or an enabled value of 0, gives 0. An enabled
// value of 2 (false) gives 9. Only an enabled link has its link text parsed, and that gives 0 when
// no word matches.
MibValue connectionStatus(const Json::Value& result) {
    if (!cell(result)) return MibValue::integer(0);
    const std::string link = textValue(result["stats_iface_ppp0"]["link"]);
    const long enabled = truthValue(ppp(result)["enabled"]);
    if (enabled == 0) return MibValue::integer(0);
    if (enabled == 2) return MibValue::integer(LINK_DISABLED);
    return mibvalues::enumValue(nrvroutermib::parseCellularConnectionStatus, Json::Value(link));
}

// Converts seconds to timeticks: 90 seconds of uptime answers 9000.
MibValue uptime(const Json::Value& result) {
    if (!cell(result)) return MibValue::timeticks(0);
    // Throws on a text or a negative number: the fallback is answered.
    return MibValue::timeticks(static_cast<unsigned long>(result["stats_iface_ppp0"]["uptime"].asUInt64() * 100));
}

// No fallback: anything but a PPP or WWAN link has no mode to report.
MibValue mode(const Json::Value& result) {
    // The words are matched case-insensitively as substrings, with "PPP" tried first, so a
    // protocol text holding both words answers 1.
    if (!cell(result)) return MibValue::noSuchInstance();
    const std::string protocol = textValue(ppp(result)["protocol"]);
    if (strcasestr(protocol.c_str(), "PPP")) return MibValue::integer(1);
    if (strcasestr(protocol.c_str(), "WWAN")) return MibValue::integer(2);
    return MibValue::noSuchInstance();
}

// A truth value of the "ppp" settings; `group` is empty or a sub-object.
ScalarSpec flag(const char* name, std::vector<oid> subIds, const char* group, const char* key) {
    // With an empty group the key is read straight from "ppp": group "wakeUpOnCall" with key
    // "onRing" reads ppp.wakeUpOnCall.onRing, while group "" with key "enabled" reads ppp.enabled.
    return ScalarSpec{name, subIds,
                      [group, key](const Json::Value& r) {
                          if (!cell(r)) return MibValue::integer(0);
                          const Json::Value& settings = *group ? ppp(r)[group] : ppp(r);
                          return MibValue::integer(truthValue(settings[key]));
                      },
                      MibValue::integer(0)};
}

}  // namespace

// The answer's members are system_capabilities, ppp and stats_iface_ppp0. Registration and the
// exported getters share the same static cache.
bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system/capabilities,ppp,stats/iface/ppp0");
    return cache.get(result);
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        flag("nrvCellularEnabled", {21, 1, 1}, "", "enabled"),
        {"nrvCellularConnectionStatus", {21, 1, 2}, connectionStatus, MibValue::integer(0)},
        {"nrvCellularAPN", {21, 1, 3},
         [](const Json::Value& r) {
             // Without the cell capability the APN is the empty text, the same as the fallback.
             return MibValue::octets(cell(r) ? textValue(ppp(r)["modem"]["apnString"]) : std::string());
         },
         MibValue::octets("")},
        {"nrvCellularUptime", {21, 1, 4}, uptime, MibValue::timeticks(0)},
        {"nrvCellularMode", {21, 1, 5}, mode, MibValue::noSuchInstance()},
        flag("nrvCellularKeepAliveCheckEnabled", {21, 1, 6, 1}, "keepAlive", "enabled"),
        {"nrvCellularKeepAliveCheckHostInetAddrType", {21, 1, 6, 2},
         [](const Json::Value& r) {
             // The address type and the address object below are both derived from the same
             // hostname text.
             return cell(r) ? inetAddressType(ppp(r)["keepAlive"]["hostname"]) : MibValue::integer(0);
         },
         MibValue::integer(0)},
        {"nrvCellularKeepAliveCheckHostInetAddr", {21, 1, 6, 3},
         [](const Json::Value& r) {
             return cell(r) ? inetAddressValue(ppp(r)["keepAlive"]["hostname"]) : MibValue::octets("");
         },
         MibValue::octets("")},
        {"nrvCellularKeepAliveCheckInterval", {21, 1, 6, 4},
         [](const Json::Value& r) {
             return MibValue::integer(cell(r) ? integerValue(ppp(r)["keepAlive"]["pingInterval"]) : 0);
         },
         MibValue::integer(0)},
        flag("nrvCellularWakeUpOnCallEnabled", {21, 1, 7, 1}, "wakeUpOnCall", "enabled"),
        flag("nrvCellularWakeUpOnCallOnRing", {21, 1, 7, 2}, "wakeUpOnCall", "onRing"),
        flag("nrvCellularWakeUpOnCallerId", {21, 1, 7, 3}, "wakeUpOnCall", "onCallerId"),
        flag("nrvCellularWakeUpOnSMS", {21, 1, 7, 4}, "wakeUpOnCall", "onSms"),
    };
    return list;
}

}  // namespace cellularmib

// Returns false when the query fails. The name must match a list entry exactly, or the value read
// is 0.
bool nrvCellularWakeUpOnCallEnabled(long& value) {
    return mibvalues::readInteger(cellularmib::fetch, cellularmib::scalars(), "nrvCellularWakeUpOnCallEnabled", value);
}

bool nrvCellularWakeUpOnCallOnRing(long& value) {
    return mibvalues::readInteger(cellularmib::fetch, cellularmib::scalars(), "nrvCellularWakeUpOnCallOnRing", value);
}

bool nrvCellularWakeUpOnCallerId(long& value) {
    return mibvalues::readInteger(cellularmib::fetch, cellularmib::scalars(), "nrvCellularWakeUpOnCallerId", value);
}

bool nrvCellularWakeUpOnSMS(long& value) {
    return mibvalues::readInteger(cellularmib::fetch, cellularmib::scalars(), "nrvCellularWakeUpOnSMS", value);
}

void RegisterRouterCellularMib() { registerScalars(cellularmib::fetch, cellularmib::scalars()); }

}  // namespace gwxsnmp
