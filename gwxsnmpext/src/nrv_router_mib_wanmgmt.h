#pragma once
// WAN manager table: the configured WANs that are available, with their
// live state.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace wanmgmtmib __attribute__((visibility("hidden"))) {

// The table: query "?fields=wanmngr,waninfo", rows and columns 2 to 6.
const TableSpec& table();

}  // namespace wanmgmtmib
}  // namespace gwxsnmp
