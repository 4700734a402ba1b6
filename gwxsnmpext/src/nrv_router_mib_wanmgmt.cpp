/*
 * Builds the WAN manager table from one cached query that joins the configured WANs (wanmngr) with
 * their live state (waninfo). rows pairs each configured entry with its live twin and keeps it
 * only while the twin is available, copying the twin's current and enabled into the row; the
 * column readers then read that merged row. Only the table is registered, and fetch stays private
 * to this file.
 */
#include "nrv_router_mib_wanmgmt.h"

#include <string>
#include <utility>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace wanmgmtmib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=wanmngr,waninfo");
    return cache.get(result);
}

// Each configured WAN whose live twin (the first live entry of the same
// interface) is available, with the twin's "current" and "enabled". A
// member that does not convert throws: no rows at all.
bool rows(const Json::Value& result, RowList& rows) {
    const Json::Value& configured = result["wanmngr"]["wans"];
    const Json::Value& live = result["waninfo"]["wans"];
    // Either list missing or not an array fails the whole table; an empty list succeeds with no
    // rows.
    if (!configured.isArray() || !live.isArray()) return false;
    for (const Json::Value& wan : configured) {
        const std::string name = wan["interface"].asString();
        for (const Json::Value& twin : live) {
            if (twin["interface"].asString() != name) continue;
            // All three are read before the availability test, so a non-boolean current or enabled
            // throws even for an unavailable twin.
            const bool available = twin["available"].asBool();
            const bool current = twin["current"].asBool();
            const bool enabled = twin["enabled"].asBool();
            if (available) {
                Json::Value row = wan;
                // The live values replace any enabled or current in the configured entry, while
                // priority and monitor stay from the configuration: configured {wan1, priority 1}
                // with live {wan1, available, current false, enabled true} gives one row wan1,
                // priority 1, current false, enabled true.
                row["current"] = current;
                row["enabled"] = enabled;
                rows.add(std::move(row));
            }
            // Only the first twin counts, even when it is unavailable and a later one is
            // available.
            break;
        }
    }
    return true;
}

}  // namespace

const TableSpec& table() {
    static const TableSpec spec = {
        "nrv_router_mib_wanmgmt",
        "nrvWanMgmtTable",
        {24, 1, 1},
        "malloc failed in init_nrvWanMgmtTable",
        fetch,
        rows,
        6,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["interface"])); },
             MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return MibValue::integer(truthValue(row["current"])); },
             MibValue::integer(0)},
            {5, [](const Json::Value& row) { return MibValue::integer(integerValue(row["priority"])); },
             MibValue::integer(0)},
            {6,
             [](const Json::Value& row) {
                 return mibvalues::enumValue(nrvroutermib::parseActivePassive, row["monitor"]["mode"]);
             },
             MibValue::integer(0)},
        },
    };
    return spec;
}

}  // namespace wanmgmtmib

void RegisterRouterWanMgmtMib() { registerTable(wanmgmtmib::table()); }

}  // namespace gwxsnmp
