#pragma once
// Whether text messaging is on.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace smsmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=sms", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace smsmib
}  // namespace gwxsnmp
