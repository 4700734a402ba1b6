#pragma once
// Cellular link group: the data connection, its settings and its state.
// Every object needs the cellular capability.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace cellularmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system/capabilities,ppp,stats/iface/ppp0", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace cellularmib

// The wake-up settings as the scalars answer them: false when the query
// failed, otherwise true with the TruthValue (0 on any failure).
bool nrvCellularWakeUpOnCallEnabled(long& value);
bool nrvCellularWakeUpOnCallOnRing(long& value);
bool nrvCellularWakeUpOnCallerId(long& value);
bool nrvCellularWakeUpOnSMS(long& value);

}  // namespace gwxsnmp
