/*
 * Starts external programs and does synced file I/O. A program is resolved against searchPath,
 * with private-root bin directories before PATH, then started by posix_spawn with input from
 * /dev/null, an adjusted environment and only the three standard descriptors. execute and runShell
 * read its output through a pipe and wait, executeBackground leaves the pipe and pid to the caller
 * until closeBackground, and startDetached only starts it. Exit results give a normal exit's code,
 * 128 plus a killing signal's number, and 127 for a program not found.
 */
#include "nrv/System.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <utility>
#include <fcntl.h>
#include <libgen.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nrv/FileWriting.h"
#include "nrv/Paths.h"
#include "nrv/Text.h"

extern char** environ;

namespace NRV {

namespace {

uint64_t clockMicros(clockid_t clock) {
    struct timespec now;
    ::clock_gettime(clock, &now);
    // Whole seconds scaled to microseconds plus nanoseconds cut down, e.g. 2 s and 1500 ns give
    // 2000001.
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

bool isExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// LD_PRELOAD without our preload that points PAM at a private root: it is
// meant for our own process, and the tools we start run as on the board,
// without it. Empty when nothing else is preloaded.
std::string preloadWithoutPamRoot(const char* value) {
    std::string kept;
    std::string part;
    std::istringstream parts(value);
    while (std::getline(parts, part, ':')) {
        // Drops empty entries and any entry naming nrv_pam_root, so 'a.so::x/nrv_pam_root.so:b.so'
        // keeps 'a.so:b.so'.
        if (part.empty() || part.find("nrv_pam_root") != std::string::npos) continue;
        kept += (kept.empty() ? "" : ":") + part;
    }
    return kept;
}

// The environment of a child: ours with PATH replaced by searchPath() and
// without our PAM preload.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> entries;
    // PATH is skipped here and added once at the end, so the child gets exactly one.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "PATH=", 5) == 0) continue;
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) == 0) {
            const std::string kept = preloadWithoutPamRoot(*entry + 11);
            if (!kept.empty()) entries.push_back("LD_PRELOAD=" + kept);
            continue;
        }
        entries.emplace_back(*entry);
    }
    entries.push_back("PATH=" + System::searchPath());
    return entries;
}

// The program would read an argument only up to its first NUL byte: not
// the argument the caller meant, so it is not run at all.
bool holdsNulByte(const std::vector<std::string>& argv) {
    for (const std::string& argument : argv) {
        if (argument.find('\0') != std::string::npos) return true;
    }
    return false;
}

// The pointers point into texts, which must stay alive and unchanged until the spawn; the closing
// null entry is what posix_spawn needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(&text[0]);
    result.push_back(nullptr);
    return result;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // e.g. a child killed by signal 9 gives 137; a stopped or other status gives -1.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::vector<std::string> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Where a child's standard output or error goes.
const int TO_DEV_NULL = -1;

// Starts the resolved program `path` with standard input from /dev/null and
// standard output and error on the given descriptors (TO_DEV_NULL for
// /dev/null). No other descriptor of ours reaches it, whether or not it was
// opened close-on-exec: a child that held our sockets would keep our ports
// bound after we end. The posix_spawn error, 0 when started.
int spawnChild(const std::string& path, std::vector<std::string> argv, int outputFd, int errorFd, pid_t& child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[2] = {STDOUT_FILENO, STDERR_FILENO};
    const int sources[2] = {outputFd, errorFd};
    for (int index = 0; index < 2; ++index) {
        if (sources[index] == TO_DEV_NULL) {
            posix_spawn_file_actions_addopen(&actions, targets[index], "/dev/null", O_WRONLY, 0);
        } else if (sources[index] != targets[index]) {
            posix_spawn_file_actions_adddup2(&actions, sources[index], targets[index]);
        }
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Without the closing the program is not started at all.
    int spawned = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (spawned == 0) {
        std::vector<std::string> environment = childEnvironment();
        std::vector<char*> argvPointers = pointers(argv);
        std::vector<char*> envPointers = pointers(environment);
        spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// Spawns argv[0] (already resolved) with standard output to a pipe that is
// read whole, standard error to /dev/null.
int spawnAndCollect(const std::string& path, std::vector<std::string> argv, std::string* output) {
    if (holdsNulByte(argv)) return -1;
    int pipeEnds[2] = {-1, -1};
    // Both ends are close-on-exec; the write end reaches the child only through the dup2 onto its
    // standard output.
    if (output != nullptr && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;

    pid_t child = -1;
    const int spawned =
        spawnChild(path, std::move(argv), output != nullptr ? pipeEnds[1] : TO_DEV_NULL, TO_DEV_NULL, child);

    if (output != nullptr) {
        ::close(pipeEnds[1]);
        // Our write end was closed just above, else read would never see end of file; reading
        // stops at end of file or a non-EINTR error.
        if (spawned == 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
                if (got > 0) {
                    output->append(buffer, static_cast<std::size_t>(got));
                } else if (got < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
        }
        ::close(pipeEnds[0]);
    }
    // ENOENT from the spawn gives 127, as an unresolved program does; other spawn errors give -1.
    if (spawned != 0) return spawned == ENOENT ? 127 : -1;

    int status = 0;
    // The child is reaped even after its output is read; EINTR retries, other errors give -1.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decodeStatus(status);
}

}  // namespace

uint64_t System::timeMicros() { return clockMicros(CLOCK_REALTIME); }
uint64_t System::monoTimeMicros() { return clockMicros(CLOCK_MONOTONIC); }
uint64_t System::precisionTimeMicros() { return clockMicros(CLOCK_REALTIME); }

// Private-root bin directories first, then PATH or, when it is unset or empty, a fixed list; e.g.
// root /r and PATH /bin give /r/usr/bin:/r/usr/sbin:/r/bin:/r/sbin:/bin.
std::string System::searchPath() {
    std::vector<std::string> parts = Paths::binDirectories();
    const char* current = std::getenv("PATH");
    parts.emplace_back(current != nullptr && *current != '\0' ? current : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    return Text::join(parts, ":");
}

// An absolute name is mapped under the private root, a name with a slash is checked as given, and
// a bare name is tried in each searchPath directory in order; empty when nothing executable is
// found.
std::string System::resolveProgram(const std::string& program) {
    if (program.empty()) return std::string();
    if (program[0] == '/') {
        const std::string mapped = Paths::map(program);
        return isExecutableFile(mapped) ? mapped : std::string();
    }
    if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : std::string();
    for (const std::string& directory : Text::split(searchPath(), ':')) {
        if (directory.empty()) continue;
        const std::string candidate = directory + "/" + program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::string();
}

// Returns 127 when the program cannot be resolved, else the exit result; output then holds all the
// child wrote to standard output.
int System::execute(const std::string& program, const std::vector<std::string>& arguments, std::string& output) {
    output.clear();
    const std::string path = resolveProgram(program);
    if (path.empty()) return 127;
    std::vector<std::string> argv = argumentVector(program, arguments);
    return spawnAndCollect(path, argv, &output);
}

int System::execute(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string path = resolveProgram(program);
    if (path.empty()) return 127;
    std::vector<std::string> argv = argumentVector(program, arguments);
    return spawnAndCollect(path, argv, nullptr);
}

// On success the caller owns process.outputFd and must call closeBackground to close it and reap
// the child; on failure process stays reset.
bool System::executeBackground(const std::string& program, const std::vector<std::string>& arguments,
                               BackgroundProcess& process) {
    process = BackgroundProcess();
    const std::string path = resolveProgram(program);
    if (path.empty()) return false;
    if (holdsNulByte(arguments)) return false;
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;

    std::vector<std::string> argv = argumentVector(program, arguments);
    pid_t child = -1;
    const int spawned = spawnChild(path, std::move(argv), pipeEnds[1], TO_DEV_NULL, child);
    ::close(pipeEnds[1]);
    // The write end is closed whatever the outcome: the child has its own copy, and ours would
    // keep the reader from seeing end of file.
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    process.pid = child;
    process.outputFd = pipeEnds[0];
    return true;
}

// The child is not waited for; the caller gets its pid. With keepOurOutput it writes to our
// standard output and error, otherwise to /dev/null.
bool System::startDetached(const std::string& program, const std::vector<std::string>& arguments, int& pid,
                           bool keepOurOutput) {
    pid = -1;
    const std::string path = resolveProgram(program);
    if (path.empty() || holdsNulByte(arguments)) return false;
    std::vector<std::string> argv = argumentVector(program, arguments);
    const int output = keepOurOutput ? STDOUT_FILENO : TO_DEV_NULL;
    const int error = keepOurOutput ? STDERR_FILENO : TO_DEV_NULL;
    pid_t child = -1;
    if (spawnChild(path, std::move(argv), output, error, child) != 0) return false;
    pid = child;
    return true;
}

// The read end closes before waiting, so a child still writing gets EPIPE or SIGPIPE instead of
// blocking on a full pipe; -1 when there is no child or waiting fails, and process is reset either
// way.
int System::closeBackground(BackgroundProcess& process) {
    if (process.outputFd >= 0) ::close(process.outputFd);
    int result = -1;
    if (process.pid > 0) {
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(process.pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done == process.pid) result = decodeStatus(status);
    }
    process = BackgroundProcess();
    return result;
}

int System::runShell(const std::string& line, std::string& output) {
    output.clear();
    // A background job must not hold our pipe open, or reading would wait for it.
    std::string text = Text::trim(line);
    // A single trailing & (not &&) marks a background job; e.g. 'sleep 9 &' becomes '( sleep 9 )
    // >/dev/null 2>&1 </dev/null &'.
    if (!text.empty() && text.back() == '&' && (text.size() < 2 || text[text.size() - 2] != '&')) {
        text = "( " + text.substr(0, text.size() - 1) + ") >/dev/null 2>&1 </dev/null &";
    }
    // The shell is given by absolute path and not mapped under the private root; the command
    // inside uses the child's PATH.
    return spawnAndCollect("/bin/sh", {"sh", "-c", text}, &output);
}

int System::runShell(const std::string& line) {
    std::string ignored;
    return runShell(line, ignored);
}

// Wraps the value in single quotes and turns each quote into '\'' so a POSIX shell reads one word;
// e.g. it's becomes 'it'\''s'.
std::string System::shellQuote(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return quoted;
}

std::string System::shellCommand(const std::string& program, const std::vector<std::string>& arguments) {
    // The program is mapped under the private root but, unlike resolveProgram, neither searched
    // for nor checked.
    std::string line = shellQuote(Paths::map(program));
    for (const std::string& argument : arguments) line += " " + shellQuote(argument);
    return line;
}

bool System::readFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One allocation for a regular file: a large one would otherwise be
    // copied and faulted in again at every doubling.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // ok is true only at end of file; a read error other than EINTR keeps the partial
            // content but returns false.
            ok = got == 0;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool System::writeFileSynced(const std::string& path, const std::string& content, unsigned mode) {
    // Created as 0600, then set to mode by fchmod, which the umask does not narrow; O_TRUNC drops
    // any earlier content.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && writeWhole(fd, content);
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, so a failure reports the first error after the
    // partial file is removed.
    const int error = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        errno = error;
    }
    return ok;
}

bool System::writeFileAtomic(const std::string& path, const std::string& content, unsigned mode) {
    const std::string temporary = path + ".tmp";
    if (!writeFileSynced(temporary, content, mode)) return false;
    if (!renameSynced(temporary, path)) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// After the rename the containing directory is fsynced so the new entry reaches the disk; 'a/b'
// syncs 'a', 'b' syncs '.', '/b' syncs '/'. A failed directory sync is ignored.
bool System::renameSynced(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    std::string directory = to;
    const std::size_t slash = directory.rfind('/');
    directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : directory.substr(0, slash));
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool System::fileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace NRV
