#pragma once
// The other ways in: SSH, ICMP, and the attack-prevention features.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace remoteaccessmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=remoteAccess", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace remoteaccessmib

// nrvRemoteAccessIcmpLan as its scalar answers it: false when the query
// failed, otherwise true with the TruthValue (0 on any failure).
bool nrvRemoteAccessIcmpLan(long& value);
}  // namespace gwxsnmp
