#pragma once
// The remote syslog destination: one row made of the syslog settings.
#include "NrvMibModule.h"

namespace gwxsnmp {
namespace remlogmib __attribute__((visibility("hidden"))) {

const TableSpec& table();

}  // namespace remlogmib
}  // namespace gwxsnmp
