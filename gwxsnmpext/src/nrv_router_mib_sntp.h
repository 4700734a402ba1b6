#pragma once
// The time client: on or off, its polling interval, and its servers (a
// table in the same group as the two scalars).
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace sntpmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=sntp/enabled,sntp/pollingTime,sntp/servers", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();
const TableSpec& table();

}  // namespace sntpmib
}  // namespace gwxsnmp
