#include "session/TemporaryFiles.h"

#include <filesystem>
#include <system_error>

#include "nrv/Paths.h"

namespace NRV {
namespace API {

namespace fs = std::filesystem;

namespace {

bool isInside(const fs::path& candidate, const fs::path& folder) {
    auto folderPart = folder.begin();
    auto candidatePart = candidate.begin();
    for (; folderPart != folder.end(); ++folderPart, ++candidatePart) {
        if (candidatePart == candidate.end() || *candidatePart != *folderPart) return false;
    }
    return true;
}

}  // namespace

bool removeInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || path[0] != '/') return false;
    const fs::path target = fs::path(Paths::map(path)).lexically_normal();
    const fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return false;

    // Links among the parents are resolved, so a link inside the folder
    // cannot lead the removal elsewhere; the last element itself is removed
    // as it is (a link is removed, not followed).
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::path(Paths::map(folder)), error);
    if (error) return false;
    const fs::path parent = fs::weakly_canonical(target.parent_path(), error);
    if (error || !isInside(parent, base)) return false;

    fs::remove_all(parent / name, error);
    return !error;
}

}  // namespace API
}  // namespace NRV
