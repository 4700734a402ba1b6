#pragma once
// Capabilities group: which optional hardware the board has.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace capamib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system/capabilities", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace capamib
}  // namespace gwxsnmp
