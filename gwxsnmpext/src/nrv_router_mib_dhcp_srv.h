#pragma once
// DHCP server table: one row per served interface.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace dhcpsrvmib __attribute__((visibility("hidden"))) {

// The table: query "?fields=dhcp", rows and columns 2 to 9.
const TableSpec& table();

}  // namespace dhcpsrvmib
}  // namespace gwxsnmp
