// Replies to SMS commands about the cellular side of the device: the APN,
// the radio, the PPP link and the GPS position. Each sends at most one SMS;
// data that could not be gathered shows as its fallback text, never as a
// failed command.
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/SmsReplyText.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/InterfaceStatus.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppKeys.h"
#include "controllers/radio/RadioInterface.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// Carrier code compared with the result of resolveCarrier; on a match, readApn takes the APN from
// the radio's PDP context instead of the PPP configuration.
const char* const VERIZON = "vz";
// The radio's list of configured PDP contexts holds the class 3 APN here.
const char* const CLASS3_PDP_CONTEXT = "3";
// Compared exactly with the "link" text of the PPP statistics. Any other text, including an empty
// one, counts as a live link and adds the signal, uptime, roaming, tower, IP and DNS lines.
const char* const LINK_DOWN = "PPP Link is down";
// Interface whose IPv4 nameservers fill the DNS line of the cellular status.
const char* const PPP_INTERFACE = "ppp0";

// The value, or "n/a" when it reads as empty text.
std::string orNotAvailable(const std::string& text) { return text.empty() ? "n/a" : text; }

// Radio statistics with a fresh collection asked for.
Json::Value readRadioStats(StatisticsController& stats) {
    Json::Value radio;
    // Set before the read so the radio is queried again rather than answered from older
    // statistics; the flag stays set on `stats` for any later call.
    stats.setRefreshRadio(true);
    stats.getRadioStats(radio, "", Json::Value());
    return radio;
}

// Resolves the carrier from the radio's "code", the SIM carrier code and the modem's firmware
// switch in the PPP configuration. When the carrier is not VERIZON, the configured APN string is
// used. Otherwise the APN comes from the radio's PDP context. An empty result in either path
// becomes "not set", so the SMS reads "APN: not set".
std::string readApn(const Ppp& ppp) {
    // One controller serves both the radio statistics and the PDP context read, so the refresh
    // flag set by readRadioStats is still on for the second call.
    StatisticsController stats;
    const Json::Value radio = readRadioStats(stats);
    const std::string carrier = RadioInterface::resolveCarrier(
        jsonText(NRV::API::memberOrNull(radio, "code")), jsonText(NRV::API::memberOrNull(radio, "simCarrierCode")),
        jsonTextAt(ppp, {PppKeys::KEY_MODEM.c_str(), PppKeys::KEY_FW_SWITCH.c_str()}));
    std::string apn;
    if (carrier != VERIZON) {
        apn = jsonTextAt(ppp, {PppKeys::KEY_MODEM.c_str(), PppKeys::KEY_APN_STRING.c_str()});
    } else {
        Json::Value context;
        stats.getPdpContextStats(context, CLASS3_PDP_CONTEXT, Json::Value());
        const Json::Value& contextApn = NRV::API::memberOrNull(context, "apn");
        // A missing or non-string "apn" gives a phrase that completes the sentence after "APN: "
        // instead of an empty value.
        apn = contextApn.isString() ? contextApn.asString() : "is not available. Please try again later";
    }
    return apn.empty() ? "not set" : apn;
}

// The uptime member read as whole seconds; 0 when it is none.
uint32_t readUptime(const Json::Value& value) {
    uint32_t seconds = 0;
    // The ternary returns 0 on any parse failure, whatever `seconds` holds then. For example
    // "3600" gives 3600, while null or "abc" gives 0.
    return NRV::Text::parse(seconds, jsonText(value)) ? seconds : 0;
}

// A coordinate as a number or numeric text; 0 otherwise.
double readDegrees(const Json::Value& value) {
    // A JSON number is taken as is and numeric text such as "45.5" is parsed; anything else gives
    // 0, which is then formatted like a real coordinate.
    if (value.isNumeric()) return value.asDouble();
    double degrees = 0;
    return NRV::Text::parse(degrees, jsonText(value)) ? degrees : 0;
}

}  // namespace

void CommandController::sendApnSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] APN");
    // A command that carries arguments is answered with no SMS at all.
    if (hasSmsArguments(data)) return;
    const Ppp ppp;
    sendSmsReply(data, request, {"APN: " + readApn(ppp)});
}

void CommandController::sendRadioStatusSms(const Json::Value& data, const Json::Value& request,
                                           const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] radio status");
    if (hasSmsArguments(data)) return;
    Json::Value radio;
    {
        StatisticsController stats;
        radio = readRadioStats(stats);
    }
    NRV_LOG_INFO("[CMDCTRLR] stats:%s", NRV::Text::forLog(radio.toStyledString()).c_str());
    const std::string rssi = jsonTextAt(radio, {"rssidBm"});
    const std::vector<std::string> lines = {
        "Radio Status:",
        "IMEI " + jsonTextAt(radio, {"imei"}),
        "IMSI " + jsonTextAt(radio, {"imsi"}),
        "Firmware " + jsonTextAt(radio, {"firmware"}),
        "RSSI " + (rssi.empty() ? std::string("n/a") : rssi + "dBm"),
        "Current network " + orNotAvailable(jsonTextAt(radio, {"network"})),
        "Service " + orNotAvailable(jsonTextAt(radio, {"service"})),
    };
    // Posted as sendSmsReply does, with the message logged before it goes.
    Json::Value reply = data.isObject() ? data : Json::Value(Json::objectValue);
    // The reply starts as a copy of `data` when it is an object, otherwise as an empty object, and
    // its "message" is replaced by the joined lines.
    reply["message"] = smsReplyText(lines);
    NRV_LOG_INFO("[CMDCTRLR] message:%s", NRV::Text::forLog(reply["message"].toStyledString()).c_str());
    postToSmsOutbox(reply, request);
}

void CommandController::sendCellularStatusSms(const Json::Value& data, const Json::Value& request,
                                              const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Cellular Status");
    if (hasSmsArguments(data)) return;
    bool enabled = false;
    {
        // The PPP configuration is only needed for the enabled flag and is released before the
        // statistics are read.
        const Ppp ppp;
        enabled = NRV::API::isTrueMember(ppp, PppKeys::KEY_ENABLED);
    }
    if (!enabled) {
        // A disabled link gets a two-line reply and the statistics are never read.
        sendSmsReply(data, request, {"Cellular Status:", "Cellular is disabled."});
        return;
    }
    Json::Value link;
    {
        StatisticsController stats;
        stats.setRefreshRadio(true);
        stats.getPppStats(link);
    }
    NRV_LOG_DEBUG("[CMDCTRLR] stats:%s", NRV::Text::forLog(link.toStyledString()).c_str());
    const std::string linkText = jsonTextAt(link, {"link"});
    std::vector<std::string> lines = {"Cellular Status:", linkText};
    // For example, link text "PPP Link is down" sends just two lines, and any other text sends
    // eight.
    if (linkText != LINK_DOWN) {
        const Json::Value dns = InterfaceStatus::ObtainDns(PPP_INTERFACE, InterfaceStatus::IP_TYPE_V4);
        NRV_LOG_DEBUG("[CMDCTRLR] PPP DNS:%s", NRV::Text::forLog(dns.toStyledString()).c_str());
        lines.push_back("Signal " + signalDbmText(NRV::API::memberOrNull(link, "rssi")));
        // A missing or non-numeric uptime is formatted as 0 seconds.
        lines.push_back("Uptime " + formatUptime(readUptime(NRV::API::memberOrNull(link, "uptime"))));
        // Only a member that is true shows "Yes"; missing or false shows "No".
        lines.push_back(std::string("Roaming ") + (NRV::API::isTrueMember(link, "roaming") ? "Yes" : "No"));
        lines.push_back("Tower " + orNotAvailable(jsonTextAt(link, {"tower"})));
        lines.push_back("IP " + jsonTextAt(link, {"ip"}));
        lines.push_back("DNS " + joinJsonStrings(dns, ", "));
    }
    sendSmsReply(data, request, lines);
}

void CommandController::sendGeopositionSms(const Json::Value& data, const Json::Value& request,
                                           const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Geoposition");
    if (hasSmsArguments(data)) return;
    Json::Value gps;
    {
        StatisticsController stats;
        stats.setRefreshRadio(true);
        stats.getGpsStats(gps, "", Json::Value());
    }
    std::string position = "GPS position data is not available";
    const Json::Value* fix = NRV::API::findMember(gps, "fix");
    // No "fix" member, or a fix whose text is "0", keeps the fallback sentence. Any other fix text
    // formats "lat" with the N/S suffixes and "lng" with the E/W suffixes, joined by one space.
    if (fix != nullptr && jsonText(*fix) != "0") {
        position = formatCoordinate(readDegrees(NRV::API::memberOrNull(gps, "lat")), " N", " S") + " " +
                   formatCoordinate(readDegrees(NRV::API::memberOrNull(gps, "lng")), " E", " W");
    }
    sendSmsReply(data, request, {"Device geoposition:", position});
}

}  // namespace GWX
}  // namespace NRV
