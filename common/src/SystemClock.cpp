// Setting the wall clock: the one place where the process changes the
// machine's time, so that a private root can stand in for it.
#include <cstdio>
#include <ctime>

#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {

namespace {

bool recordStamp(int64_t seconds) {
    const std::string folder = Paths::root() + "/calls";
    if (!Paths::makeDirectories(folder)) return false;
    std::FILE* log = std::fopen((folder + "/clock.log").c_str(), "ae");
    if (log == nullptr) return false;
    const std::string line = Text::format(seconds) + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), log) == line.size();
    return std::fclose(log) == 0 && written;
}

}  // namespace

bool System::setWallClock(int64_t seconds) {
    if (!Paths::root().empty()) return recordStamp(seconds);
    struct timespec stamp = {};
    stamp.tv_sec = static_cast<time_t>(seconds);
    return ::clock_settime(CLOCK_REALTIME, &stamp) == 0;
}

}  // namespace NRV
