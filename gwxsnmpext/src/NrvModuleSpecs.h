#pragma once
// The objects of the tunnel, access and service modules, as data: a test
// reads their values from fixture answers through readScalar/readCell/
// buildRows, the registrations hand the same specs to the agent.
#include <vector>

#include <json/json.h>

#include "NrvMibModule.h"

namespace gwxsnmp {

// The plug-in's own, kept out of its exported symbols.
namespace specs __attribute__((visibility("hidden"))) {

// Rows of a table that lists the elements of one API array as they stand;
// false (no rows) when the member is not an array.
bool arrayRows(const Json::Value& list, Json::Value& rows);

// Tunnels.
TableSpec greTunnelsTable();
TableSpec ipsecTunnelsTable();
TableSpec openVpnTunnelsTable();

// Remote access, firewall, remote management.
std::vector<ScalarSpec> remoteAccessHttpScalars();
std::vector<ScalarSpec> remoteAccessScalars();
std::vector<ScalarSpec> firewallScalars();
std::vector<ScalarSpec> remoteManagementScalars();
// Enabled rules of `list` whose `key` member is exactly one of `words`.
// Throws on an element it cannot read; a missing list counts 0.
long countEnabledRules(const Json::Value& list, const char* key, const std::vector<std::string>& words);
// Services.
std::vector<ScalarSpec> radiusScalars();
std::vector<ScalarSpec> serialToIpScalars();
TableSpec remoteSyslogDestTable();
// The one remote-syslog row made of the "syslog" settings of `result`.
bool remoteSyslogRows(const Json::Value& result, Json::Value& rows);
std::vector<ScalarSpec> smtpScalars();
std::vector<ScalarSpec> smsScalars();
std::vector<ScalarSpec> sntpScalars();
TableSpec sntpServersTable();

}  // namespace specs

// nrvRemoteAccessIcmpLan: false when the module's query failed.
bool nrvRemoteAccessIcmpLan(long& value);

}  // namespace gwxsnmp
