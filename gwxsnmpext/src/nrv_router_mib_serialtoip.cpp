/*
 * Answers the serial-to-IP scalars from one cached query that joins the SERIAL2IP pipe settings,
 * the serial port statistics and the serial settings. Small builders turn a member name and a last
 * sub-identifier into a spec under {14, 1, n} with the fallback that matches its type. The
 * enumerated objects map stored words through parsers from nrvroutermib.
 * RegisterRouterSerialToIpMib registers the list with fetch.
 */
#include "nrv_router_mib_serialtoip.h"

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace serialtoipmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=ipPipes/SERIAL2IP,stats/serial,serial");
    return cache.get(result);
}

namespace {

// Top-level keys of the answer: the requested paths ipPipes/SERIAL2IP and stats/serial with the
// slash replaced by an underscore.
const char* const PIPE = "ipPipes_SERIAL2IP";
const char* const STATS = "stats_serial";

// The lambda copies member, which in every call below is a string literal, so the spec stays valid
// after this function returns.
ScalarSpec port(const char* name, oid n, const char* member) {
    return ScalarSpec{name, {14, 1, n},
                      [member](const Json::Value& result) { return MibValue::gauge32(result[PIPE][member].asUInt()); },
                      MibValue::gauge32(0)};
}

ScalarSpec addressType(const char* name, oid n, const char* member) {
    return ScalarSpec{name, {14, 1, n},
                      [member](const Json::Value& result) { return inetAddressType(result[PIPE][member]); },
                      MibValue::integer(0)};
}

ScalarSpec address(const char* name, oid n, const char* member) {
    return ScalarSpec{name, {14, 1, n},
                      [member](const Json::Value& result) { return inetAddressValue(result[PIPE][member]); },
                      MibValue::octets("")};
}

// Counters are read with asUInt64 into counter64, so counts above 2^32 keep their full value.
ScalarSpec counter(const char* name, oid n, const char* member) {
    return ScalarSpec{name, {14, 1, n},
                      [member](const Json::Value& result) { return MibValue::counter64(result[STATS][member].asUInt64()); },
                      MibValue::counter64(0)};
}

MibValue mode(const Json::Value& result) {
    return mibvalues::enumValue(nrvroutermib::parseSerialToIpMode, result[PIPE]["mode"]);
}

// The stored words are "UDP", "TCP" and "SSL/TLS".
MibValue protocol(const Json::Value& result) {
    return mibvalues::enumValue(nrvroutermib::parseSerialToProtocol, result[PIPE]["protocol"]);
}

// Reads stats_serial.dcd through parseOnOff.
MibValue carrier(const Json::Value& result) { return mibvalues::enumValue(nrvroutermib::parseOnOff, result[STATS]["dcd"]); }

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    // The secondary server objects read secondaryIp and secondaryPort of the same pipe, and the
    // Modbus flag reads serial.modbus rather than the pipe.
    static const std::vector<ScalarSpec> list = {
        {"nrvSerialToIPEnabled", {14, 1, 1},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result[PIPE]["enabled"])); },
         MibValue::integer(0)},
        {"nrvSerialToIPMode", {14, 1, 2}, mode, MibValue::integer(0)},
        {"nrvSerialToIPProtocol", {14, 1, 3}, protocol, MibValue::integer(0)},
        port("nrvSerialToIPPort", 4, "port"),
        port("nrvSerialToIPPrimaryServerPort", 5, "port"),
        addressType("nrvSerialToIPPrimaryServerAddrType", 6, "ip"),
        address("nrvSerialToIPPrimaryServerAddr", 7, "ip"),
        port("nrvSerialToIPSecondaryServerPort", 8, "secondaryPort"),
        addressType("nrvSerialToIPSecondaryServerAddrType", 9, "secondaryIp"),
        address("nrvSerialToIPSecondaryServerAddr", 10, "secondaryIp"),
        counter("nrvSerialToIPTx", 11, "tx"),
        counter("nrvSerialToIPRx", 12, "rx"),
        {"nrvSerialToIPDCD", {14, 1, 13}, carrier, MibValue::integer(0)},
        {"nrvSerialToIPModbusGatewayEnabled", {14, 1, 14},
         [](const Json::Value& result) { return MibValue::integer(truthValue(result["serial"]["modbus"])); },
         MibValue::integer(0)},
    };
    return list;
}

}  // namespace serialtoipmib

void RegisterRouterSerialToIpMib() { registerScalars(serialtoipmib::fetch, serialtoipmib::scalars()); }

}  // namespace gwxsnmp
