#include "session/TemporaryFiles.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "nrv/Paths.h"

namespace NRV {
namespace API {

namespace fs = std::filesystem;

namespace {

// What mkdtemp replaces with the letters that make a name fresh.
const std::string FRESH_LETTERS = "XXXXXX";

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

std::string makeOwnFolder(const std::string& folder, const std::string& prefix) {
    if (!Paths::makeDirectories(Paths::map(folder))) return std::string();
    std::string made = Paths::map(folder + "/" + prefix + FRESH_LETTERS);
    if (::mkdtemp(&made[0]) == nullptr) return std::string();
    return folder + "/" + made.substr(made.find_last_of('/') + 1);
}

bool isOwnFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && ::lstat(Paths::map(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

std::string keepInOwnFolder(const std::string& path, const std::string& folder, const std::string& prefix,
                            const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::string();
    const std::string own = makeOwnFolder(folder, prefix);
    if (own.empty()) return std::string();
    // Nobody else can add a name to a folder just made for this process
    // alone: the target is new, and no link can stand in its place.
    const std::string kept = own + "/" + name;
    if (std::rename(Paths::map(path).c_str(), Paths::map(kept).c_str()) != 0) {
        removeInsideFolder(own, folder);
        return std::string();
    }
    return kept;
}

bool removeKeptFile(const std::string& keptPath, const std::string& folder) {
    const std::size_t slash = keptPath.find_last_of('/');
    return slash != std::string::npos && removeInsideFolder(keptPath.substr(0, slash), folder);
}

std::vector<std::string> removeOwnFolderLeftovers(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> leftovers;
    DIR* entries = ::opendir(Paths::map(folder).c_str());
    if (entries == nullptr) return leftovers;
    while (const struct dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) == 0 && name.size() == prefix.size() + FRESH_LETTERS.size())
            leftovers.push_back(folder + "/" + name);
    }
    ::closedir(entries);
    std::vector<std::string> removed;
    for (const std::string& path : leftovers) {
        struct stat info;
        // Only folders: a link of that name is not followed anywhere.
        if (::lstat(Paths::map(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (removeInsideFolder(path, folder)) removed.push_back(path);
    }
    return removed;
}

RunFolder::RunFolder(const std::string& parent, const std::string& prefix) : m_parent(parent), m_prefix(prefix) {}

std::string RunFolder::path() {
    if (isOwnFolder(m_path)) return m_path;
    // Made anew only where the parent still stands: a parent that went too
    // (the whole root of a test, under a transfer that ended late) is not
    // built again for it.
    struct stat parent;
    if (!m_path.empty() && (::stat(Paths::map(m_parent).c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)))
        return std::string();
    m_path = makeOwnFolder(m_parent, m_prefix);
    return m_path;
}

std::string RunFolder::existingPath() const { return isOwnFolder(m_path) ? m_path : std::string(); }

std::vector<std::string> RunFolder::removeLeftovers() const { return removeOwnFolderLeftovers(m_parent, m_prefix); }

}  // namespace API
}  // namespace NRV
