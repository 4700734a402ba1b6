#pragma once
// OpenVPN tunnels: one row per configured tunnel.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace openvpnmib __attribute__((visibility("hidden"))) {

const TableSpec& table();

}  // namespace openvpnmib
}  // namespace gwxsnmp
