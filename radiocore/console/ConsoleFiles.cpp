/*
 * Decides which paths the console may read or write, and writes files so that a reader never sees
 * one half written. allowedConsolePath rejects relative paths, ".." components and NUL bytes, then
 * maps the path. It then requires the resolved folder, and the resolved file when one exists, to
 * lie inside one of the allowed folders. ConsoleFile writes to a hidden temporary file next to the
 * target and gathers text into 64 KB chunks. commit syncs, closes and renames the temporary over
 * the target; without commit, the destructor deletes the temporary.
 */
#include "ConsoleFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nrv/Paths.h"

namespace {

const char* const ALLOWED_FOLDERS[] = {"/tmp", "/var/tmp", "/var/run/lora", "/var/log"};

// The resolved path, or "" when it does not exist.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) == nullptr) return std::string();
    return buffer;
}

// Only a strict inside counts: "/tmp/a" is inside "/tmp", but "/tmpx" and "/tmp" itself are not.
bool isInside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Only whole components match: "a..b" passes, while "/tmp/.." fails because the loop also checks
// the component after the last slash.
bool hasDotDot(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool allowedConsolePath(const std::string& path, std::string& mapped, std::string& reason) {
    reason = "Path not allowed: " + path + " (use a file in /tmp, /var/tmp, /var/run/lora or /var/log)";
    // These checks run on the path as given, before it is mapped.
    if (path.empty() || path[0] != '/' || hasDotDot(path) || path.find('\0') != std::string::npos) return false;
    const std::string candidate = NRV::Paths::map(path);
    const std::size_t slash = candidate.find_last_of('/');
    const std::string name = candidate.substr(slash + 1);
    // A path that ends in "/" or "/." names no file.
    if (name.empty() || name == ".") return false;
    // The folder as the system resolves it, symbolic links followed; an
    // existing file must resolve inside an allowed folder too.
    const std::string folder = resolved(candidate.substr(0, slash == 0 ? 1 : slash));
    const std::string existing = resolved(candidate);
    for (const char* allowed : ALLOWED_FOLDERS) {
        const std::string root = resolved(NRV::Paths::map(allowed));
        if (root.empty()) continue;
        const bool folderInside = folder == root || isInside(folder, root);
        // A file that does not exist yet only needs its folder to lie inside an allowed folder.
        const bool fileInside = existing.empty() || isInside(existing, root);
        if (folderInside && fileInside) {
            mapped = candidate;
            reason.clear();
            return true;
        }
    }
    // When the folder does not resolve but the path lies inside an allowed folder by its text, the
    // reason says the folder is missing rather than not allowed.
    if (folder.empty()) {
        for (const char* allowed : ALLOWED_FOLDERS) {
            if (isInside(candidate, NRV::Paths::map(allowed))) reason = "No such folder for " + path;
        }
    }
    return false;
}

ConsoleFile::ConsoleFile(std::string mappedPath) : m_path(std::move(mappedPath)) {
    std::vector<char> name(m_path.begin(), m_path.end());
    const std::size_t slash = m_path.find_last_of('/');
    // "/tmp/out.txt" gives "/tmp/.out.txt.XXXXXX", in the same folder, so the later rename stays
    // on one file system.
    const std::string pattern =
        m_path.substr(0, slash + 1) + "." + m_path.substr(slash + 1) + ".XXXXXX";
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp replaces the X's and creates the file exclusively, with mode 0600.
    m_descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (m_descriptor < 0) {
        fail("create");
        return;
    }
    m_temporaryPath = name.data();
    // Widens the mode so the file is readable by others once it is renamed.
    fchmod(m_descriptor, 0644);
}

ConsoleFile::~ConsoleFile() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    // commit clears the temporary path after a successful rename, so only an uncommitted file is
    // deleted here.
    if (!m_temporaryPath.empty()) ::unlink(m_temporaryPath.c_str());
}

void ConsoleFile::fail(const char* step) {
    // Only the first failure is kept, and errno is read at once, before a later call can change
    // it.
    if (m_failure.empty()) m_failure = std::string("Unable to ") + step + " file " + m_path + ": " + std::strerror(errno);
}

void ConsoleFile::write(const std::string& text) {
    // Once a step has failed, further text is dropped.
    if (m_descriptor < 0 || !m_failure.empty()) return;
    constexpr std::size_t GATHERED_BYTES = 64 * 1024;
    // Room for a full chunk and the piece that fills it past the mark.
    if (m_pending.capacity() < GATHERED_BYTES) m_pending.reserve(2 * GATHERED_BYTES);
    m_pending += text;
    // With 1 KB pieces, the chunk goes out as the 64th piece arrives.
    if (m_pending.size() >= GATHERED_BYTES) writePending();
}

void ConsoleFile::writePending() {
    // The buffer keeps its room for the next gathering: freeing and growing
    // it again for every chunk made the heap shrink and grow all the time.
    const std::string& text = m_pending;
    std::size_t done = 0;
    while (m_descriptor >= 0 && m_failure.empty() && done < text.size()) {
        const ssize_t written = ::write(m_descriptor, text.data() + done, text.size() - done);
        if (written < 0) {
            // An interrupted write is retried; a short write advances done, and the loop writes
            // the rest.
            if (errno == EINTR) continue;
            fail("write");
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    // Cleared even after a failure, which commit then reports.
    m_pending.clear();
}

bool ConsoleFile::commit() {
    writePending();
    if (m_descriptor < 0 || !m_failure.empty()) return false;
    // The data is synced before the rename, so the target name never points at data not yet on
    // disk.
    if (::fsync(m_descriptor) != 0) fail("write");
    if (::close(m_descriptor) != 0) fail("write");
    // Marked closed even when close failed, so the destructor does not close the descriptor a
    // second time.
    m_descriptor = -1;
    if (!m_failure.empty()) return false;
    // The rename replaces the target in one step, and both names are in the same folder.
    if (::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
        fail("replace");
        return false;
    }
    m_temporaryPath.clear();
    return true;
}
