#pragma once
// IPsec tunnels: one row per configured tunnel. This table's callbacks and
// registration keep plain C names outside the plug-in; they are the shared
// table callbacks under those names.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace ipsecmib __attribute__((visibility("hidden"))) {

const TableSpec& table();

}  // namespace ipsecmib
}  // namespace gwxsnmp
