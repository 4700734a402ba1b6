#pragma once
// The serial-to-IP pipe: its settings, the serial port's byte counters and
// carrier, and the Modbus gateway.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace serialtoipmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=ipPipes/SERIAL2IP,stats/serial,serial", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace serialtoipmib
}  // namespace gwxsnmp
