/*
 * Finds the file a run sends and refuses one whose real path leaves the working directory.
 * fileToSend maps the directory and the joined path, resolves both with realpath, and requires the
 * resolved file to start with the resolved directory plus "/". A file that does not exist yet is
 * judged by its name alone, through lexicallyInside.
 */
#include "SendFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

namespace Skyfling {

namespace {

// The path with every link and "." or ".." resolved; empty when it does
// not exist.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) == nullptr ? std::string() : std::string(buffer);
}

bool lexicallyInside(const std::string& name) {
    // Without the file on disk, only a name free of ".." stays inside.
    std::size_t start = 0;
    // The loop splits on "/": "a/../b" fails at its second part, while "..x" passes. Because start
    // may equal the size, a trailing "/" gives an empty last part.
    while (start <= name.size()) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string fileToSend(const std::string& directory, const std::string& name) {
    const std::string path = NRV::Paths::map(directory + "/" + name);
    const std::string base = resolved(NRV::Paths::map(directory.empty() ? "/" : directory));
    const std::string file = resolved(path);
    // A missing file whose name holds ".." anywhere is refused, even "a/../b", which would stay
    // inside.
    if (file.empty()) return lexicallyInside(name) ? path : std::string();
    if (base.empty()) return std::string();
    // The trailing "/" stops a sibling such as "/var/run/.fota2/x" from matching the base
    // "/var/run/.fota".
    const std::string prefix = base == "/" ? base : base + "/";
    if (file.compare(0, prefix.size(), prefix) != 0) {
        NRV_LOG_WARNING("File %s lies outside %s: not sent", NRV::Text::forLog(path).c_str(), base.c_str());
        return std::string();
    }
    return path;
}

}  // namespace Skyfling
