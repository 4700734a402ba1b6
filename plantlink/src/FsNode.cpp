/*
 * Wraps a path with queries about what lies there and with helpers that change the file system.
 * The queries call the C library directly: getMode follows links through stat, while list judges
 * entries with lstat. The helpers that make changes run external commands, ignore their output and
 * decide success by checking the path again afterwards.
 */
#include <plantlink/FsNode.h>

#include <nrv/System.h>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace NRV {
namespace SCADA {

namespace {

// Type bits of the mode that each filter bit allows.
mode_t allowedTypeBits(int filter) {
    mode_t allowed = 0;
    if (filter & FsNode::MODE_DIR) allowed |= S_IFDIR;
    if (filter & FsNode::MODE_FILE) allowed |= S_IFREG;
    if (filter & FsNode::MODE_OTHER) allowed |= 0030000;
    return allowed;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

FsNode::FsNode(const std::string& path) : m_path(path) {}

FsNode::Mode FsNode::getMode() const {
    struct stat status;
    if (::stat(m_path.c_str(), &status) != 0) return MODE_NONE;
    if (S_ISDIR(status.st_mode)) return MODE_DIR;
    if (S_ISREG(status.st_mode)) return MODE_FILE;
    return MODE_OTHER;
}

bool FsNode::realPath(std::string* canonical) const {
    // realpath allocates the result when passed null, so the result is released through std::free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(m_path.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    if (canonical != nullptr) *canonical = resolved.get();
    return true;
}

void FsNode::list(std::vector<std::string>* names, const std::string& pattern, int filter) const {
    if (names == nullptr) return;
    names->clear();
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(m_path.c_str()));
    if (!directory) return;
    const mode_t allowed = allowedTypeBits(filter);
    while (const struct dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // The pattern uses shell wildcards, so "*.json" keeps "t1.json" and "*" keeps every name.
        if (::fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
        struct stat status;
        // lstat judges a symbolic link by its own type, not by its target's.
        if (::lstat((m_path + "/" + name).c_str(), &status) != 0) continue;
        // An entry passes when every type bit it carries is among the bits allowed by the filter.
        if ((status.st_mode & S_IFMT & ~allowed) != 0) continue;
        names->push_back(name);
    }
}

bool FsNode::copyFile(const std::string& source, const std::string& destination) {
    if (FsNode(source).getMode() != MODE_FILE) return false;
    std::string output;
    System::execute("cp", {"-f", source, destination}, output);
    return FsNode(destination).getMode() == MODE_FILE;
}

bool FsNode::ensureDirExists(const std::string& path) {
    if (FsNode(path).getMode() == MODE_DIR) return true;
    std::string output;
    System::execute("mkdir", {"-p", path}, output);
    return FsNode(path).getMode() == MODE_DIR;
}

bool FsNode::ensureCleanDir(const std::string& path) {
    if (!ensureDirExists(path)) return false;
    // Never empty the whole file system, whatever the configuration says.
    std::string canonical;
    // Resolving the path first also catches spellings such as "/tmp/.." that reach the root.
    if (FsNode(path).realPath(&canonical) && canonical == "/") return true;
    std::string output;
    System::runShell("rm -rf " + System::shellQuote(path) + "/*", output);
    return true;
}

bool FsNode::rmFile(const std::string& path) {
    const Mode mode = FsNode(path).getMode();
    // An absent path counts as removed; anything other than a regular file is refused.
    if (mode == MODE_NONE) return true;
    if (mode != MODE_FILE) return false;
    std::string output;
    System::execute("rm", {"-f", path}, output);
    return FsNode(path).getMode() == MODE_NONE;
}

}  // namespace SCADA
}  // namespace NRV
