#pragma once
// One run of skyfling, from its command line to its result file.

namespace Skyfling {

// The process's exit status.
int run(int argc, char** argv);

}  // namespace Skyfling
