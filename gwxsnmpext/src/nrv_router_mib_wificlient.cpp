/*
 * Answers the Wi-Fi client scalars from one cached query joining the capabilities, the wlan0
 * interface statistics and the wifi settings. connectionStatus derives the status from the
 * capability, the client's enabled flag and the live status word, and the SSID and signal readers
 * answer only while it reports connected. NO_SIGNAL marks a missing reading, both when the client
 * is not connected and as the signal's fallback.
 */
#include "nrv_router_mib_wificlient.h"

#include <cstdint>
#include <string>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace wificlientmib {

namespace {

// The largest 32-bit signed value.
const long NO_SIGNAL = 2147483647;

bool connected(const Json::Value& result) { return connectionStatus(result) == nrvroutermib::CLIENT_CONNECTED; }

const Json::Value& link(const Json::Value& result) { return result["stats_iface_wlan0"]["link"]; }

// The statistics write the signal as a number, a blank and a unit ("-52 dBm").
MibValue signal(const Json::Value& result) {
    if (!connected(result)) return MibValue::integer(NO_SIGNAL);
    const std::string text = textValue(link(result)["signal"]);
    long long value = 0;
    // The first blank-separated word holds the number; the empty check guards the read of
    // parts[0].
    const std::vector<std::string> parts = nrvmib::split(text, ' ', 0);
    if (parts.empty() || !nrvmib::parseInt64(parts[0], value)) return MibValue::integer(NO_SIGNAL);
    // Keeps the low 32 bits as a signed value, so "-52 dBm" parses to -52 and stays -52.
    return MibValue::integer(static_cast<int32_t>(static_cast<uint32_t>(value)));
}

}  // namespace

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system/capabilities,stats/iface/wlan0,wifi");
    return cache.get(result);
}

long connectionStatus(const Json::Value& result) {
    // Order matters: no capability gives 0 before the enabled flag is read, and when truthValue
    // gives 0 the status is 0 too; 2, which the tests show for false, gives CLIENT_NOT_ENABLED
    // before any status word is parsed.
    if (!mibvalues::hasCapability(result, "wifi")) return 0;
    const long enabled = truthValue(result["wifi"]["client"]["enabled"]);
    if (enabled == 0) return 0;
    if (enabled == 2) return nrvroutermib::CLIENT_NOT_ENABLED;
    return mibvalues::enumValue(nrvroutermib::parseWifiClientConnStatus, result["stats_iface_wlan0"]["status"]).number;
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvWiFiClientEnabled", {22, 1, 1},
         [](const Json::Value& r) {
             if (!mibvalues::hasCapability(r, "wifi")) return MibValue::integer(0);
             return MibValue::integer(truthValue(r["wifi"]["client"]["enabled"]));
         },
         MibValue::integer(0)},
        {"nrvWiFiClientConnStatus", {22, 1, 2}, [](const Json::Value& r) { return MibValue::integer(connectionStatus(r)); },
         MibValue::integer(0)},
        {"nrvWiFiClientSSID", {22, 1, 3},
         [](const Json::Value& r) { return MibValue::octets(connected(r) ? textValue(link(r)["SSID"]) : std::string()); },
         MibValue::octets("")},
        {"nrvWiFiClientSignal", {22, 1, 4}, signal, MibValue::integer(NO_SIGNAL)},
    };
    return list;
}

}  // namespace wificlientmib

void RegisterRouterWiFiClientMib() { registerScalars(wificlientmib::fetch, wificlientmib::scalars()); }

}  // namespace gwxsnmp
