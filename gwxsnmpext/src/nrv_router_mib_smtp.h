#pragma once
// The e-mail client's settings.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace smtpmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=smtp", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace smtpmib
}  // namespace gwxsnmp
