/*
 * Publishes the modem's identity and signal as thirteen scalars, read from the cached capabilities
 * and radio statistics. Every reader first checks the "cell" capability; without it, the reader
 * answers an empty string, 0, or a no-signal value. Text fields also turn the radio's placeholder
 * words into an empty string.
 */
#include "nrv_router_mib_radio.h"

#include <cstdint>
#include <string>

#include <nrv/Text.h>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace radiomib {

namespace {

using mibvalues::enumValue;
using mibvalues::hasCapability;

// Answered when no signal indication can be read; the spec's fallback uses the same value.
const long NO_RSSI = 99;
// The largest signed 32-bit value, answered when no cell id is known.
const long NO_CELL_ID = 2147483647;

// Every radio reader goes through this function, so the member name is set in one place.
const Json::Value& radio(const Json::Value& result) { return result["stats_radio"]; }

// The radio reports what it cannot tell as "Not Supported" or "Unknown".
MibValue radioText(const Json::Value& result, const char* key) {
    if (!hasCapability(result, "cell")) return MibValue::octets("");
    const std::string text = textValue(radio(result)[key]);
    if (text == "Not Supported" || text == "Unknown") return MibValue::octets("");
    return MibValue::octets(text);
}

MibValue identity(const Json::Value& result) {
    if (!hasCapability(result, "cell")) return MibValue::octets("");
    // CDMA radios report a MEID and all others an IMEI. radioText still blanks "Unknown" or "Not
    // Supported".
    return radioText(result, textValue(radio(result)["type"]) == "CDMA" ? "meid" : "imei");
}

// The statistics serve the indication as decimal text; a plain number is
// taken too.
MibValue rssi(const Json::Value& result) {
    if (!hasCapability(result, "cell")) return MibValue::integer(NO_RSSI);
    const Json::Value& member = radio(result)["rssi"];
    int32_t value = 0;
    // Example: the number -71 and the text " -71 " both answer -71, while "n/a" or a number beyond
    // int range falls to 99.
    if (member.isIntegral() && member.isConvertibleTo(Json::intValue)) return MibValue::integer(member.asInt());
    if (member.isString() && NRV::Text::parse(value, NRV::Text::trim(member.asString()))) {
        return MibValue::integer(value);
    }
    return MibValue::integer(NO_RSSI);
}

// Unlike the other truth values, an absent flag is no answer at all.
MibValue roaming(const Json::Value& result) {
    if (!hasCapability(result, "cell")) return MibValue::integer(0);
    const Json::Value& member = radio(result)["roaming"];
    return MibValue::integer(member.isNull() ? 0 : truthValue(member));
}

MibValue cellId(const Json::Value& result) {
    long value = 0;
    // Any failure answers the sentinel rather than a partial value: a missing capability, a
    // missing cid, or a cid the parser rejects.
    if (!hasCapability(result, "cell") || !nrvroutermib::parseTowerIdHex(textValue(radio(result)["cid"]), value)) {
        return MibValue::integer(NO_CELL_ID);
    }
    return MibValue::integer(value);
}

// Builds a text scalar under the 3.1 group from the OID number and the radio key. key must outlive
// the list, as the literals below do.
ScalarSpec text(const char* name, oid n, const char* key) {
    return ScalarSpec{name, {3, 1, n}, [key](const Json::Value& r) { return radioText(r, key); }, MibValue::octets("")};
}

}  // namespace

// The capabilities come in the same answer as the statistics, so one fetch serves both the
// capability check and the value.
bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=system/capabilities,stats/radio");
    return cache.get(result);
}

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        {"nrvRadioType", {3, 1, 1},
         [](const Json::Value& r) {
             if (!hasCapability(r, "cell")) return MibValue::integer(0);
             return enumValue(nrvroutermib::parseRadioType, radio(r)["type"]);
         },
         MibValue::integer(0)},
        {"nrvRadioMEIDorIMEI", {3, 1, 2}, identity, MibValue::octets("")},
        text("nrvRadioIMSI", 3, "imsi"),
        text("nrvRadioModel", 4, "model"),
        text("nrvRadioFirmware", 5, "firmware"),
        {"nrvRadioRSSI", {3, 1, 6}, rssi, MibValue::integer(NO_RSSI)},
        {"nrvRadioRoaming", {3, 1, 7}, roaming, MibValue::integer(0)},
        {"nrvRadioCellId", {3, 1, 8}, cellId, MibValue::integer(NO_CELL_ID)},
        text("nrvRadioNetwork", 9, "network"),
        {"nrvRadioService", {3, 1, 10},
         [](const Json::Value& r) {
             if (!hasCapability(r, "cell")) return MibValue::integer(0);
             return enumValue(nrvroutermib::parseRadioService, radio(r)["service"]);
         },
         MibValue::integer(0)},
        text("nrvRadioHomeNetwork", 11, "carrier"),
        text("nrvRadioMSID", 12, "msid"),
        text("nrvRadioMDN", 13, "mdn"),
    };
    return list;
}

}  // namespace radiomib

void RegisterRouterRadioMib() { registerScalars(radiomib::fetch, radiomib::scalars()); }

}  // namespace gwxsnmp
