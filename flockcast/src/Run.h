#pragma once
// One run of flockcast, from its command line to its result file.

namespace Flockcast {

// The process's exit status.
int run(int argc, char** argv);

}  // namespace Flockcast
