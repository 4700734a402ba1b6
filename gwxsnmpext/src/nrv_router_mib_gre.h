#pragma once
// GRE tunnels: one row per configured tunnel.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace gremib __attribute__((visibility("hidden"))) {

const TableSpec& table();

}  // namespace gremib
}  // namespace gwxsnmp
