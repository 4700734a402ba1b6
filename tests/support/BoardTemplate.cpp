#include "BoardTemplate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace NRV {
namespace Testing {

const char* const SEEDED_ADMIN_PASSWORD = NRV_SEEDED_ADMIN_PASSWORD;

namespace {

const std::string TEMPLATE_DIR = NRV_BOARD_TEMPLATE_DIR;
const std::string LAYOUT_ROOT = TEMPLATE_DIR + "/layout";
const std::string SEEDED_ROOT = TEMPLATE_DIR + "/seeded";

// What lay-out-root writes, or gives its mode, whatever the root holds:
// paths relative to the private root the template is copied into.
const char* const ALWAYS_WRITTEN_IN_ROOT[] = {"etc/pam.d/api", "etc/pam.d/other", "lib/security/pam_nrv.so"};
const char* const MODE_SET_FOLDERS[] = {"var/run/lora", "var/config/lora", "etc/pam.d", "lib/security"};
// What seed-admin reads (the account files, the configuration and the
// default layer it starts from), relative to the root: a root holding any
// of them gets the script itself.
const char* const SEEDED_FILES[] = {"var/config/passwd", "var/config/group", "var/config/shadow",
                                    "var/config/db.json", "etc/db_default.json"};

// `relative` is a path below the root with its leading "/".
bool listed(const char* const* begin, const char* const* end, const std::string& relative) {
    for (const char* const* item = begin; item != end; ++item) {
        if (relative.compare(0, 1, "/") == 0 && relative.compare(1, std::string::npos, *item) == 0) return true;
    }
    return false;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("board template: cannot " + what + " " + path + ": " + std::strerror(errno));
}

std::string readWhole(const std::string& path) {
    std::string content;
    if (!System::readFile(path, content)) fail("read", path);
    return content;
}

// The template's files that name its own root (the PAM service's module
// path) name the target root instead.
std::string withRoot(std::string content, const std::string& from, const std::string& to) {
    for (std::size_t at = content.find(from); at != std::string::npos; at = content.find(from, at + to.size()))
        content.replace(at, from.size(), to);
    return content;
}

// Written beside the target and renamed over it; the mode is set exactly,
// whatever the umask. No sync: a test root need not outlive a power cut.
void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("create", temporary);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t step = ::write(fd, content.data() + written, content.size() - written);
        if (step < 0 && errno == EINTR) continue;
        if (step <= 0) {
            ::close(fd);
            fail("write", temporary);
        }
        written += static_cast<std::size_t>(step);
    }
    if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) fail("finish", temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename", temporary);
}

// lay-out-root keeps what the root has, except an empty file.
bool kept(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    return !(S_ISREG(info.st_mode) && info.st_size == 0);
}

void copyEntry(const std::string& sourceRoot, const std::string& targetRoot, const std::string& relative) {
    const std::string source = sourceRoot + relative;
    const std::string target = targetRoot + relative;
    struct stat info;
    if (::lstat(source.c_str(), &info) != 0) fail("read", source);
    const mode_t mode = info.st_mode & 07777;

    if (S_ISDIR(info.st_mode)) {
        struct stat existing;
        const bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode);
        if (!exists && ::mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) fail("create", target);
        if ((!exists || listed(std::begin(MODE_SET_FOLDERS), std::end(MODE_SET_FOLDERS), relative)) &&
            ::chmod(target.c_str(), mode) != 0)
            fail("set the mode of", target);
        DIR* folder = ::opendir(source.c_str());
        if (folder == nullptr) fail("list", source);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(folder);
        for (const std::string& name : names) copyEntry(sourceRoot, targetRoot, relative + "/" + name);
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        struct stat existing;
        if (::lstat(target.c_str(), &existing) == 0) return;
        std::vector<char> link(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t length = ::readlink(source.c_str(), link.data(), link.size());
        if (length < 0) fail("read the link", source);
        if (::symlink(std::string(link.data(), static_cast<std::size_t>(length)).c_str(), target.c_str()) != 0)
            fail("link", target);
        return;
    }
    if (!listed(std::begin(ALWAYS_WRITTEN_IN_ROOT), std::end(ALWAYS_WRITTEN_IN_ROOT), relative) && kept(target)) return;
    writeFile(target, withRoot(readWhole(source), sourceRoot, targetRoot), mode);
}

void copyTemplate(const std::string& templateRoot, const std::string& root) {
    // Never the host's own folders ("", "/" or any other name for it).
    if (root.find_first_not_of('/') != std::string::npos) Paths::makeDirectories(root);
    if (!isPrivateRoot(root)) throw std::runtime_error("board template: no private root");
    struct stat info;
    if (::stat(templateRoot.c_str(), &info) != 0)
        throw std::runtime_error("board template: " + templateRoot + " is missing (build the nrv_board_template target)");
    copyEntry(templateRoot, root, "");
}

// seed-admin dates the administrator's last password change to the day it
// runs, and the password's minimum age counts from it: the copy is dated
// today, as the script would date it, however old the template.
void dateSeededPasswordToday() {
    const std::string shadow = mapIntoRoot("/var/config/shadow");
    std::string dated;
    for (const std::string& line : Text::split(readWhole(shadow), '\n')) {
        if (line.empty()) continue;
        std::vector<std::string> fields = Text::split(line, ':');
        if (fields.size() > 2 && fields[0] == "admin") {
            fields[2] = std::to_string(std::time(nullptr) / 86400);
            std::string joined;
            for (std::size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? "" : ":") + fields[i];
            dated += joined + "\n";
        } else {
            dated += line + "\n";
        }
    }
    struct stat info;
    if (::stat(shadow.c_str(), &info) != 0) fail("read", shadow);
    writeFile(shadow, dated, info.st_mode & 07777);
}

}  // namespace

void copyBoardLayout() { copyTemplate(LAYOUT_ROOT, Paths::root()); }

void copyBoardLayout(const std::string& root) { copyTemplate(LAYOUT_ROOT, root); }

bool copySeededBoardLayout(const std::string& password) {
    if (password != SEEDED_ADMIN_PASSWORD) return false;
    for (const char* file : SEEDED_FILES) {
        struct stat info;
        if (::lstat(mapIntoRoot(std::string("/") + file).c_str(), &info) == 0) return false;
    }
    copyTemplate(SEEDED_ROOT, Paths::root());
    dateSeededPasswordToday();
    return true;
}

std::map<std::string, std::string> apiEnvironment() {
    std::map<std::string, std::string> environment;
    const std::string lines = withRoot(readWhole(TEMPLATE_DIR + "/api-env"), LAYOUT_ROOT, Paths::root());
    // The build keeps the script's error in place of its output.
    if (lines.find("LD_PRELOAD=") == std::string::npos) throw std::runtime_error("scripts/api-env: " + lines);
    for (const std::string& entry : Text::split(lines, '\n')) {
        const std::string::size_type equals = entry.find('=');
        if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

}  // namespace Testing
}  // namespace NRV
