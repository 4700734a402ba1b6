#include "controllers/system/HomeDirectories.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

namespace NRV {
namespace GWX {
namespace HomeDirectories {

namespace {

const char* const HOME = "/home";
const mode_t HOME_MODE = 0750;
// Directory descriptors nftw may hold open at once.
const int WALK_DESCRIPTORS = 16;

// A single path element that stays inside "/home".
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    if (::remove(path) != 0) {
        NRV_LOG_ERROR("[USER] Failed to remove [%s]: %s", path, std::strerror(errno));
        return 1;
    }
    return 0;
}

// Removes a tree bottom-up without following links (a link is removed, not
// what it points to) and without crossing into another file system.
bool removeTree(const std::string& path) {
    return ::nftw(path.c_str(), removeEntry, WALK_DESCRIPTORS, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

}  // namespace

bool make(const std::string& name, uint32_t uid) {
    if (!isPlainName(name)) return false;
    const std::string path = Paths::map(std::string(HOME) + "/" + name);
    if (!Paths::makeDirectories(path)) {
        NRV_LOG_ERROR("[USER] Failed to create home directory [%s]", path.c_str());
        return false;
    }
    // Owner and mode are set on the directory itself, never through a link
    // that might stand in its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        NRV_LOG_ERROR("[USER] Home [%s] is not a directory", path.c_str());
        return false;
    }
    const bool owned = ::fchown(fd, static_cast<uid_t>(uid), static_cast<gid_t>(uid)) == 0;
    const bool moded = ::fchmod(fd, HOME_MODE) == 0;
    ::close(fd);
    if (!owned || !moded) NRV_LOG_WARNING("[USER] Failed to set owner or mode of home [%s]", path.c_str());
    return owned && moded;
}

bool removeAllBut(const std::set<std::string>& accountNames) {
    const std::string home = Paths::map(HOME);
    DIR* directory = ::opendir(home.c_str());
    if (directory == nullptr) return errno == ENOENT;
    std::set<std::string> stale;
    while (const struct dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (accountNames.count(name) == 0) stale.insert(name);
    }
    ::closedir(directory);
    bool removed = true;
    for (const std::string& name : stale) {
        NRV_LOG_INFO("[USER] Removing home [%s] of a deleted account", name.c_str());
        removed = removeTree(home + "/" + name) && removed;
    }
    return removed;
}

}  // namespace HomeDirectories
}  // namespace GWX
}  // namespace NRV
