#pragma once
// Network interface table: one row per available interface.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace nimib __attribute__((visibility("hidden"))) {

// The table: query "?fields=ni", rows and columns 2 to 16.
const TableSpec& table();

}  // namespace nimib
}  // namespace gwxsnmp
