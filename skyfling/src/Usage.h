#pragma once
// The usage text of skyfling.
#include <string>

namespace Skyfling {

// The whole text: "Command invalid: <error>" first when `error` is not
// empty, then the program line and the options block.
std::string usageText(const std::string& programPath, const std::string& error);

}  // namespace Skyfling
