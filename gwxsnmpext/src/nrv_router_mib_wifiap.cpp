/*
 * Answers the Wi-Fi access point scalars from one cached query that also requests the system
 * capabilities, so each reader checks for Wi-Fi in the same answer. Without the capability every
 * object answers 0 or an empty string before touching wifi.ap. nrvWiFiApEnabled reads one value
 * through the same fetch and list.
 */
#include "nrv_router_mib_wifiap.h"

#include <string>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace wifiapmib {

namespace {

bool wifi(const Json::Value& result) { return mibvalues::hasCapability(result, "wifi"); }

// Returns a reference into result, valid only while that answer lives.
const Json::Value& ap(const Json::Value& result) { return result["wifi"]["ap"]; }

}  // namespace

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system/capabilities,wifi");
    return cache.get(result);
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvWiFiApEnabled", {23, 1, 1},
         [](const Json::Value& r) { return MibValue::integer(wifi(r) ? truthValue(ap(r)["enabled"]) : 0); },
         MibValue::integer(0)},
        {"nrvWiFiApSsid", {23, 1, 2},
         [](const Json::Value& r) { return MibValue::octets(wifi(r) ? textValue(ap(r)["ssid"]) : std::string()); },
         MibValue::octets("")},
        {"nrvWiFiApSecurityMode", {23, 1, 3},
         [](const Json::Value& r) {
             // Checked first, so an answer without Wi-Fi never reaches the security parser.
             if (!wifi(r)) return MibValue::integer(0);
             return mibvalues::enumValue(nrvroutermib::parseWifiApSecurityType, ap(r)["security"]["mode"]);
         },
         MibValue::integer(0)},
    };
    return list;
}

}  // namespace wifiapmib

bool nrvWiFiApEnabled(long& value) {
    return mibvalues::readInteger(wifiapmib::fetch, wifiapmib::scalars(), "nrvWiFiApEnabled", value);
}

void RegisterRouterWiFiApMib() { registerScalars(wifiapmib::fetch, wifiapmib::scalars()); }

}  // namespace gwxsnmp
