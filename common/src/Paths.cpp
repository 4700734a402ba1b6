/*
 * Maps board paths under an optional private root named by NRV_ROOT, lists that root's program
 * directories and creates directory chains; with no root, map returns paths unchanged and
 * binDirectories is empty.
 */
#include "nrv/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace NRV {
namespace Paths {

std::string root() {
    const char* value = std::getenv("NRV_ROOT");
    if (value == nullptr) return std::string();
    std::string text(value);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // A value of only slashes, or an empty one, means no root.
    if (text == "/") return std::string();
    return text;
}

std::string map(const std::string& boardPath) {
    if (boardPath.empty() || boardPath[0] != '/') return boardPath;
    const std::string base = root();
    if (base.empty()) return boardPath;
    // A path already under root /r, as /r or /r/x but not /rx, is kept; any other absolute path
    // gets the root prefixed.
    if (boardPath.compare(0, base.size(), base) == 0 &&
        (boardPath.size() == base.size() || boardPath[base.size()] == '/')) {
        return boardPath;
    }
    return base + boardPath;
}

std::vector<std::string> binDirectories() {
    const std::string base = root();
    if (base.empty()) return {};
    return {base + "/usr/bin", base + "/usr/sbin", base + "/bin", base + "/sbin"};
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string current;
    std::size_t position = 0;
    while (position != std::string::npos) {
        // Prefixes grow one slash at a time, /a then /a/b; levels that already exist are fine.
        position = path.find('/', position + 1);
        current = path.substr(0, position);
        if (current.empty()) continue;
        if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace Paths
}  // namespace NRV
