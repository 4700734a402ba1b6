/*
 * Serves the network interface table from the cached "?fields=ni" answer. rows keeps only the
 * entries of ni.nis flagged available. Fifteen column readers turn each entry into its name, enum
 * values, a bridge name, a MAC address, an assignment mode and IPv4 address pairs. The helper
 * functions build the repeated address columns, so each key needs only one line.
 */
#include "nrv_router_mib_ni.h"

#include <string>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace nimib {

namespace {

using mibvalues::enumValue;

// An interface that belongs to no bridge names its bridge so.
const char* const NO_BRIDGE = "--";
// Assignment mode of a bridge member: its bridge holds the address.
const long BRIDGE_MEMBER = 1;

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=ni");
    return cache.get(result);
}

// The interfaces the API marks available, in its order.
bool rows(const Json::Value& result, RowList& rows) {
    const Json::Value& interfaces = result["ni"]["nis"];
    // A missing or non-array list fails the whole rows callback, while a single bad entry is only
    // skipped.
    if (!interfaces.isArray()) return false;
    for (const Json::Value& entry : interfaces) {
        if (!entry.isObject()) continue;
        const Json::Value& available = entry["available"];
        // Only a boolean true counts, so a string "true" or a number leaves the interface out.
        if (available.isBool() && available.asBool()) rows.refer(entry);
    }
    return true;
}

std::string bridgeName(const Json::Value& row) {
    const std::string bridge = textValue(row["bridge"]);
    // Example: bridge "--" answers an empty string, while "br0" answers "br0".
    return bridge == NO_BRIDGE ? std::string() : bridge;
}

MibValue macAddress(const Json::Value& row) {
    nrvmib::MacAddress mac;
    // An unparsable MAC is replaced by a value-initialized MacAddress, so the octets still have
    // the full sizeof mac.bytes length.
    if (!nrvmib::parseMacAddress(textValue(row["MAC"]), mac)) mac = nrvmib::MacAddress();
    return MibValue::octets(std::string(reinterpret_cast<const char*>(mac.bytes), sizeof mac.bytes));
}

// A bridge reports its own mode; a member of a bridge reports 1.
MibValue assignMode(const Json::Value& row) {
    // A name containing "br" anywhere counts as a bridge. Example: "eth1" in bridge "br0" answers
    // 1, while "br0" itself, or "eth0" with bridge "--", answers its parsed ipv4.mode.
    const bool isBridge = textValue(row["name"]).find("br") != std::string::npos;
    if (!isBridge && bridgeName(row).find("br") != std::string::npos) return MibValue::integer(BRIDGE_MEMBER);
    return enumValue(nrvroutermib::parseNiIpAssignMode, row["ipv4"]["mode"]);
}

// addressType and address capture key by pointer, so it must point to storage that outlives the
// spec. The string literals used below do.
ColumnSpec addressType(unsigned column, const char* key) {
    return ColumnSpec{column, [key](const Json::Value& row) { return inetAddressType(row["ipv4"][key]); },
                      MibValue::integer(0)};
}

ColumnSpec address(unsigned column, const char* key) {
    return ColumnSpec{column, [key](const Json::Value& row) { return inetAddressValue(row["ipv4"][key]); },
                      MibValue::octets("")};
}

}  // namespace

const TableSpec& table() {
    static const TableSpec spec = {
        "nrv_router_mib_ni",
        "nrvNiTable",
        {4, 1, 1},
        "malloc failed in register_nrvNiTable",
        fetch,
        rows,
        16,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["name"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return enumValue(nrvroutermib::parseNiLanWan, row["type"]); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return enumValue(nrvroutermib::parseNiType, row["nitype"]); },
             MibValue::integer(0)},
            {5, [](const Json::Value& row) { return MibValue::octets(bridgeName(row)); }, MibValue::octets("")},
            {6, macAddress, MibValue::octets(std::string(6, '\0'))},
            {7, assignMode, MibValue::integer(0)},
            addressType(8, "ip"),
            address(9, "ip"),
            address(10, "mask"),
            addressType(11, "gateway"),
            address(12, "gateway"),
            addressType(13, "dns1"),
            address(14, "dns1"),
            addressType(15, "dns2"),
            address(16, "dns2"),
        },
    };
    return spec;
}

}  // namespace nimib

void RegisterRouterNiMib() { registerTable(nimib::table()); }

}  // namespace gwxsnmp
