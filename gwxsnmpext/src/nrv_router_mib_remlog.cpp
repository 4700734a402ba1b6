/*
 * Serves a remote syslog destination table with exactly one row, built from the cached
 * "?fields=syslog" settings. remoteSyslogRows maps the stored members to row members and turns the
 * stored numeric level into a severity name. The severity column then parses that name back into
 * the MIB enum.
 */
#include "nrv_router_mib_remlog.h"

#include <utility>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"
#include "RouterMibValues.h"

namespace gwxsnmp {
namespace remlogmib {

namespace {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=syslog");
    return cache.get(result);
}

const unsigned DEFAULT_SYSLOG_PORT = 514;

// The stored level is a number; the MIB names one of the severities.
const char* severityOfLevel(int level) {
    // Example: 5 gives CRITICAL, 25 gives WARNING, 39 gives INFO, and 40 or above gives DEBUG.
    // Negative levels also give CRITICAL.
    if (level < 10) return "CRITICAL";
    if (level < 20) return "ERROR";
    if (level < 30) return "WARNING";
    if (level < 40) return "INFO";
    return "DEBUG";
}

MibValue severity(const Json::Value& row) {
    return mibvalues::enumValue(nrvroutermib::parseRSyslogSeverity, row["severityLevel"]);
}

// The one row, made of the "syslog" settings.
bool remoteSyslogRows(const Json::Value& result, RowList& rows) {
    const Json::Value& syslog = result["syslog"];
    // Absent settings still give a row, because jsoncpp reads null as "", false and 0. The host is
    // then empty, enabled is false and the level is CRITICAL, while a null port takes 514, the
    // standard syslog port.
    Json::Value row(Json::objectValue);
    row["alias"] = "remote";
    row["host"] = syslog["ipAddress"].asString();
    row["port"] = syslog["port"].isNull() ? DEFAULT_SYSLOG_PORT : syslog["port"].asUInt();
    row["enabled"] = syslog["enabled"].asBool();
    row["severityLevel"] = severityOfLevel(syslog["logLevel"].asInt());
    rows.add(std::move(row));
    return true;
}

}  // namespace

// Column 6 is the port as a Gauge32, and 7 is the highest column.
const TableSpec& table() {
    static const TableSpec spec{
        "nrv_router_mib_remlog",
        "nrvRemoteSyslogDestTable",
        {15, 1, 1},
        "malloc failed in nrvRemoteSyslogDestTable",
        fetch,
        remoteSyslogRows,
        7,
        {
            {2, [](const Json::Value& row) { return MibValue::octets(textValue(row["alias"])); }, MibValue::octets("")},
            {3, [](const Json::Value& row) { return MibValue::integer(truthValue(row["enabled"])); },
             MibValue::integer(0)},
            {4, [](const Json::Value& row) { return inetAddressType(row["host"]); }, MibValue::integer(0)},
            {5, [](const Json::Value& row) { return inetAddressValue(row["host"]); }, MibValue::octets("")},
            {6, [](const Json::Value& row) { return MibValue::gauge32(row["port"].asUInt()); }, MibValue::gauge32(0)},
            {7, severity, MibValue::integer(0)},
        },
    };
    return spec;
}

}  // namespace remlogmib

void RegisterRouterRemoteLogMib() { registerTable(remlogmib::table()); }

}  // namespace gwxsnmp
