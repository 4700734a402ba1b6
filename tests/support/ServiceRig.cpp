/*
 * Starts real services as child processes for system tests and tells when each is ready. Process
 * forks and execs a program with its output appended to a per-name log inside the root, reaps it
 * without blocking in isRunning and signals its whole process group to stop it. Each rig builds a
 * command line and configuration, creates a Process, polls readyOrEnded with checks of ports,
 * sockets or a client command, and reports a failed start through notReady. Rigs that pick their
 * port from freePort retry up to PORT_ATTEMPTS times when the service ended saying its port was
 * taken. The /proc helpers read a pid's memory, state and processor time.
 */
#include "ServiceRig.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "BoardTemplate.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

// The test process's environment, which each child inherits with the keys of extraEnvironment
// replaced.
extern char** environ;

namespace NRV {
namespace Testing {

int freePort(bool udp) {
    const int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose an unused port; getsockname then reads which one it chose, and
    // closing the socket hands it back free.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool waitForTcpPort(int port, int timeoutMs) {
    return waitFor([port] { return acceptsOnPort(port); }, timeoutMs);
}

// How long a service may take to come up. The waits end as soon as it is
// up; the limit only has to outlast start-up on a heavily loaded machine.
const int STARTUP_WAIT_MS = 120000;

bool waitForFile(const std::string& path, int timeoutMs) {
    return waitFor([&path] { return System::fileExists(path); }, timeoutMs);
}

bool readyOrEnded(Process& service, const std::function<bool()>& ready) {
    // The wait ends either way; ready() is asked once more afterwards, so a service that ended
    // counts as started only if it was ready, and a time-out with a service still running returns
    // false.
    waitFor([&] { return ready() || !service.isRunning(); }, STARTUP_WAIT_MS);
    return ready();
}

::testing::AssertionResult notReady(Process& service, const std::string& readiness, const std::string& logFile) {
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // isRunning reaps an ended child, so status() below holds its exit status rather than -1.
    if (service.isRunning())
        failure << service.name() << " (pid " << service.pid() << ") is running but not " << readiness;
    else
        failure << service.name() << " ended with status " << service.status() << " before " << readiness;
    failure << "; its output:\n" << service.outputSinceStart();
    std::string log;
    // The log is added only when it is named and can be read; a missing one is left out.
    if (!logFile.empty() && System::readFile(logFile, log)) failure << "\n--- " << logFile << " ---\n" << log;
    return failure;
}

// Whether a server that ended failed because another process held its port.
static bool lostItsPort(Process& service, const char* message) {
    // Only this run's output is searched, so an earlier process's complaint in the same log does
    // not count; a server still running never counts as having lost its port.
    return !service.isRunning() && service.outputSinceStart().find(message) != std::string::npos;
}

// How often a rig picks another port when the one it picked was taken.
const int PORT_ATTEMPTS = 5;

uint64_t processStatusKb(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // A line such as "VmRSS:   2048 kB" gives 2048: strtoull skips the blanks and stops at "
        // kB". A pid whose file cannot be opened reads no lines and gives 0.
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

std::vector<std::string> processStatFields(pid_t pid) {
    std::vector<std::string> fields;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process that is gone leaves no file to read, hence no line and an empty result.
    if (!std::getline(stat, line)) return fields;
    // The program name (in parentheses) may hold blanks: count from its end.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) return fields;
    // For "123 (my prog) S 1 ..." the fields start at "S", whatever blanks the name holds.
    std::istringstream words(line.substr(nameEnd + 1));
    for (std::string field; words >> field;) fields.push_back(field);
    return fields;
}

double processCpuSeconds(pid_t pid) {
    const std::vector<std::string> fields = processStatFields(pid);
    // utime and stime are the 12th and 13th fields after the name.
    if (fields.size() < 13) return 0;
    const unsigned long long userTicks = std::strtoull(fields[11].c_str(), nullptr, 10);
    const unsigned long long systemTicks = std::strtoull(fields[12].c_str(), nullptr, 10);
    // For example 150 user plus 50 system ticks at 100 ticks a second give 2.0 seconds.
    return static_cast<double>(userTicks + systemTicks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string builtProgram(const std::string& relativePath) {
    // Anything else, such as "apiserver/apiserver", is joined to NRV_BINARY_DIR with a slash.
    if (!relativePath.empty() && relativePath[0] == '/') return relativePath;
    return std::string(NRV_BINARY_DIR) + "/" + relativePath;
}

std::string sourceFile(const std::string& relativePath) { return std::string(NRV_SOURCE_DIR) + "/" + relativePath; }

// Maps a board path into the current root and creates the directory that will hold it, so the log
// can be opened at once.
static std::string rootPath(const std::string& boardPath) {
    const std::string path = Paths::map(boardPath);
    Paths::makeDirectories(path.substr(0, path.rfind('/')));
    return path;
}

// ---------------------------------------------------------------- Process

Process::Process(const std::string& name, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& extraEnvironment)
    : m_name(name), m_logPath(rootPath("/var/log/" + name + ".out")) {
    // Keys that extraEnvironment sets are left out here and appended after, so each key appears
    // once, with the given value.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string key = text.substr(0, text.find('='));
        if (extraEnvironment.count(key) == 0) environment.push_back(text);
    }
    for (const auto& item : extraEnvironment) environment.push_back(item.first + "=" + item.second);

    std::vector<char*> argvPointers;
    // execvpe takes non-const char pointers, so the arguments are copied into strings that can be
    // pointed into; these and the environment strings stay alive until the child calls execvpe.
    std::vector<std::string> argvCopy = argv;
    for (auto& text : argvCopy) argvPointers.push_back(&text[0]);
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (auto& text : environment) envPointers.push_back(&text[0]);
    envPointers.push_back(nullptr);

    // Append mode, because every process of this name writes to the same file; its current size
    // becomes m_logStart. The descriptor itself closes on exec; only the child's dup2 copies stay
    // open in the program.
    const int logFd = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct stat logStatus {};
    if (logFd >= 0 && ::fstat(logFd, &logStatus) == 0) m_logStart = static_cast<std::size_t>(logStatus.st_size);
    // Taken before fork, so the child can tell whether the test process died before the death
    // signal was armed.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork");
    // In the child: arm the death signal, form a process group of its own so stop() can signal all
    // it spawns, read standard input from /dev/null and send both outputs to the log.
    if (m_pid == 0) {
        // Dies with the test process, whatever happens to it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl, the child has already been re-parented and would never
        // get SIGKILL, so it leaves at once.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        const int nullFd = ::open("/dev/null", O_RDONLY);
        ::dup2(nullFd, STDIN_FILENO);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
        ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // The parent keeps no copy of the log descriptor; output() reads the file by its path.
    if (logFd >= 0) ::close(logFd);
}

Process::~Process() { stop(); }

bool Process::isRunning() {
    // -1 marks a child never forked or already reaped.
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == m_pid) {
        // An exit gives its code; a signal gives 128 plus its number, so SIGKILL (9) yields 137.
        // Clearing m_pid makes later calls return false without waiting again.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        return false;
    }
    return true;
}

int Process::stop(int graceMs) {
    if (!isRunning()) return m_status;
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    // The group signal reaches processes the service spawned; the direct one reaches the child
    // even before its setpgid has made the group. A child that outlasts graceMs gets SIGKILL the
    // same way and up to five more seconds to be reaped.
    if (!waitFor([this] { return !isRunning(); }, graceMs)) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        waitFor([this] { return !isRunning(); }, 5000);
    }
    // Still -1 if even SIGKILL left it unreaped within those five seconds.
    return m_status;
}

std::string Process::output() const {
    std::string content;
    System::readFile(m_logPath, content);
    return content;
}

std::string Process::outputSinceStart() const {
    const std::string content = output();
    // Empty when the log is no longer than it was at start, for example when nothing has been
    // written yet or the file was truncated.
    return m_logStart < content.size() ? content.substr(m_logStart) : "";
}

// ------------------------------------------------------------ ApiServerRig

ApiServerRig::ApiServerRig() : ApiServerRig(Options()) {}

ApiServerRig::ApiServerRig(const Options& options) : m_options(options) {}

// Stops both children when the rig goes out of scope, also after a failed start.
ApiServerRig::~ApiServerRig() { stop(); }

void ApiServerRig::layOutBoardFiles() { copyBoardLayout(); }

::testing::AssertionResult ApiServerRig::start() {
    layOutBoardFiles();
    // Binding a unix socket fails while a file stays at its path, so a file left by an earlier run
    // is removed first.
    const std::string socket = Paths::map("/var/run/api.sock");
    ::unlink(socket.c_str());

    // Both start at once: lighttpd reaches apiserver's socket only when a
    // request comes, and none comes before both are ready.
    std::vector<std::string> apiArgv = {builtProgram(m_options.program), "-s", "/var/run/api.sock",
                                        "-c", "/etc/api", "-d", "/var/config/db.json",
                                        "-f", "/etc/db_default.json", "-i", "/var/run/config/device_info.json",
                                        "-l", Paths::map("/var/log/api.log")};
    apiArgv.insert(apiArgv.end(), m_options.extraApiArguments.begin(), m_options.extraApiArguments.end());
    // apiserver is not waited for here: the web server is started and waited for first, and only
    // then is apiserver's socket checked.
    m_api.reset(new Process("apiserver", apiArgv, apiEnvironment()));
    const ::testing::AssertionResult web = startWebServer();
    if (!web) return web;
    // Its socket file appears when it is bound, before it listens.
    if (!readyOrEnded(*m_api, [&] { return listensAt(m_api->pid(), socket) && acceptsAt(socket); }))
        return notReady(*m_api, "accepting on " + socket, Paths::map("/var/log/api.log"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ApiServerRig::startWebServer() {
    // Each attempt picks a port unless Options fixes one; a fixed port gets only one attempt.
    for (int attempt = 1;; ++attempt) {
        m_port = m_options.port != 0 ? m_options.port : freePort();
        ::unlink(localSocket().c_str());
        // One configuration for the rig and scripts/run.
        const std::string line = System::shellQuote(sourceFile("scripts/lighttpd-conf")) + " " +
                                 System::shellQuote(Paths::root()) + " " + std::to_string(m_port);
        // The script is run with the quoted root and port and must exit 0; its failure ends the
        // start without retry.
        if (System::runShell(line) != 0) return ::testing::AssertionFailure() << line << " failed";
        // Replacing m_web destroys the previous attempt's Process, whose destructor stops that
        // lighttpd.
        m_web.reset(new Process("lighttpd", {"lighttpd", "-D", "-f", Paths::map("/etc/lighttpd/lighttpd.conf")},
                                {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
        Process& web = *m_web;
        // Holding the port ties it to this lighttpd's pid rather than to another process accepting
        // there; the TCP port and the local socket must both accept.
        if (readyOrEnded(web, [&] {
                return holdsPort(web.pid(), m_port, Transport::TCP) && listensAt(web.pid(), localSocket()) &&
                       acceptsOnPort(m_port) && acceptsAt(localSocket());
            }))
            return ::testing::AssertionSuccess();
        // A retry follows only when the port was picked here, attempts remain and lighttpd ended
        // saying the address was in use; on the fifth attempt the failure is returned.
        if (m_options.port != 0 || attempt == PORT_ATTEMPTS || !lostItsPort(web, "Address already in use"))
            return notReady(web, "accepting on port " + std::to_string(m_port) + " and " + localSocket(),
                            Paths::map("/var/log/lighttpd.error.log"));
    }
}

void ApiServerRig::addApiArguments(const std::vector<std::string>& arguments) {
    // Kept in the options, so the arguments take effect only when start() runs again.
    m_options.extraApiArguments.insert(m_options.extraApiArguments.end(), arguments.begin(), arguments.end());
}

void ApiServerRig::stop() {
    // The web server is stopped before apiserver; a child never created is skipped.
    if (m_web) m_web->stop();
    if (m_api) m_api->stop();
}

std::string ApiServerRig::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string ApiServerRig::localSocket() const { return Paths::map("/var/run/api/http.sock"); }

// ------------------------------------------------------------ MosquittoRig

MosquittoRig::MosquittoRig() = default;
MosquittoRig::~MosquittoRig() { stop(); }

::testing::AssertionResult MosquittoRig::start() {
    // Each attempt writes a configuration for a newly picked port, then launches; m_config keeps
    // the mapped path, so restart() reuses the same file and port in the root of this start.
    for (int attempt = 1;; ++attempt) {
        m_port = freePort();
        const std::string config = "listener " + std::to_string(m_port) + " 127.0.0.1\n"
                                   "allow_anonymous true\n"
                                   "persistence false\n";
        m_config = mapIntoRoot(CONFIG_PATH);
        writeBoardFile(CONFIG_PATH, config);
        ::testing::AssertionResult started = launch();
        // Retries only while attempts remain and the broker ended saying its address was in use;
        // any other outcome, success included, is returned.
        if (started || attempt == PORT_ATTEMPTS || !lostItsPort(*m_process, "Address already in use")) return started;
    }
}

void MosquittoRig::stop() {
    // A paused broker would take its signal to end only after the grace.
    resume();
    if (m_process) m_process->stop();
    // With the Process dropped, pause(), resume() and a second stop() have nothing to act on.
    m_process.reset();
}

void MosquittoRig::pause() {
    if (!m_process || !m_process->isRunning()) return;
    const pid_t pid = m_process->pid();
    ::kill(pid, SIGSTOP);
    // SIGSTOP goes to the broker alone, not its group; the wait polls /proc until its state reads
    // "T" or the process is gone.
    waitFor(
        [pid] {
            const std::vector<std::string> fields = processStatFields(pid);
            return fields.empty() || fields[0] == "T";
        },
        STARTUP_WAIT_MS);
}

void MosquittoRig::resume() {
    if (m_process && m_process->isRunning()) ::kill(m_process->pid(), SIGCONT);
}

::testing::AssertionResult MosquittoRig::restart() { return launch(); }

::testing::AssertionResult MosquittoRig::launch() {
    // Stops a running broker first, resuming it if paused, so the new one can take m_port.
    stop();
    m_process.reset(new Process("mosquitto", {"mosquitto", "-c", m_config},
                                {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
    Process& broker = *m_process;
    // Holding m_port by this pid tells it apart from any other process accepting on that port.
    if (readyOrEnded(broker, [&] { return holdsPort(broker.pid(), m_port, Transport::TCP) && acceptsOnPort(m_port); }))
        return ::testing::AssertionSuccess();
    return notReady(broker, "accepting on port " + std::to_string(m_port));
}

// ---------------------------------------------------------------- RedisRig

RedisRig::RedisRig() : m_root(Paths::root()) {}
RedisRig::~RedisRig() {
    if (m_process) m_process->stop();
}

// m_root is fixed when the rig is made, so the path stays in that root after the current root
// changes.
std::string RedisRig::socketPath() const { return m_root + SOCKET_PATH; }

::testing::AssertionResult RedisRig::start() {
    const std::string socket = socketPath();
    const std::string dataFolder = m_root + "/var/lib/redis";
    Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
    Paths::makeDirectories(dataFolder);
    ::unlink(socket.c_str());
    // --port 0 turns off TCP, so only the unix socket serves; --save "" and --appendonly no keep
    // it from writing data to disk.
    m_process.reset(new Process("redis-server",
                                {"redis-server", "--port", "0", "--unixsocket", socket, "--unixsocketperm", "700",
                                 "--save", "", "--appendonly", "no", "--daemonize", "no", "--dir", dataFolder},
                                {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
    // Ready once redis-cli gets PONG over the socket; a non-zero exit or any other reply keeps the
    // wait going.
    if (readyOrEnded(*m_process, [&socket] {
            std::string output;
            return System::execute("redis-cli", {"-s", socket, "ping"}, output) == 0 &&
                   output.find("PONG") != std::string::npos;
        }))
        return ::testing::AssertionSuccess();
    return notReady(*m_process, "answering on " + socket);
}

// ---------------------------------------------------------------- SnmpdRig

SnmpdRig::SnmpdRig() = default;
SnmpdRig::~SnmpdRig() {
    if (m_process) m_process->stop();
}

::testing::AssertionResult SnmpdRig::start(const std::string& extraConfig) {
    const std::string persistent = Paths::map("/var/lib/snmp");
    Paths::makeDirectories(persistent);
    Paths::makeDirectories(Paths::map("/var/run"));
    // Each attempt picks a UDP port and rewrites snmpd.conf with it and the caller's extra lines.
    for (int attempt = 1;; ++attempt) {
        m_port = freePort(true);
        const std::string config = "agentaddress udp:127.0.0.1:" + std::to_string(m_port) + "\n"
                                   "rocommunity public 127.0.0.1\n" + extraConfig + "\n";
        writeBoardFile("/etc/snmp/snmpd.conf", config);
        m_process.reset(new Process("snmpd",
                                    {"snmpd", "-f", "-Lo", "-C", "-c", Paths::map("/etc/snmp/snmpd.conf"),
                                     "-p", Paths::map("/var/run/snmpd.pid")},
                                    {{"SNMP_PERSISTENT_DIR", persistent}, {"MIBS", ""},
                                     {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
        Process& agent = *m_process;
        // Ready when it holds the UDP port and a get of one OID answers with a Timeticks value.
        if (readyOrEnded(agent, [&] {
                return holdsPort(agent.pid(), m_port, Transport::UDP) &&
                       get("1.3.6.1.2.1.1.3.0").find("Timeticks") != std::string::npos;
            }))
            return ::testing::AssertionSuccess();
        // No fixed port here, so a retry depends only on attempts left and on snmpd having ended
        // with that endpoint error.
        if (attempt == PORT_ATTEMPTS || !lostItsPort(agent, "Error opening specified endpoint"))
            return notReady(agent, "answering on udp port " + std::to_string(m_port));
    }
}

pid_t SnmpdRig::pid() const { return m_process ? m_process->pid() : -1; }

std::string SnmpdRig::output() const { return m_process ? m_process->outputSinceStart() : ""; }

// "-t 1 -r 0" allows one second and no retry per call; the exit status is not checked, so a failed
// get returns whatever snmpget printed.
std::string SnmpdRig::get(const std::string& oid) {
    std::string output;
    System::execute("snmpget", {"-v2c", "-c", "public", "-t", "1", "-r", "0",
                                "127.0.0.1:" + std::to_string(m_port), oid},
                    output);
    return output;
}

}  // namespace Testing
}  // namespace NRV
