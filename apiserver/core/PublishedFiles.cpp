#include "core/PublishedFiles.h"

#include <sys/stat.h>

#include <nrv/System.h>

namespace NRV {
namespace GWX {

void removePublishedFileLater(const std::string& path, unsigned delaySeconds) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return;
    // The inode tells this publication from a later one under the same name:
    // the later file exists before it replaces this one.
    const std::string file = NRV::System::shellQuote(path);
    NRV::System::runShell("(sleep " + std::to_string(delaySeconds) + "; [ \"$(stat -c %i " + file +
                          " 2>/dev/null)\" = " + std::to_string(status.st_ino) + " ] && rm -f " + file +
                          ") >/dev/null 2>&1 &");
}

}  // namespace GWX
}  // namespace NRV
