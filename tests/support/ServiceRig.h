#pragma once
// Real services for system tests: each runs inside the test's private root
// on free loopback ports and is stopped (and waited for) when its object goes
// out of scope, also when a test fails. A start that fails says which
// process ended (or never became ready), its exit status and its output.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ListeningSockets.h"

namespace NRV {
namespace Testing {

// A free TCP (or UDP) port on 127.0.0.1 at the time of asking: another
// process may take it before the caller binds it.
int freePort(bool udp = false);
// Waits until `predicate` holds, polling every 20 ms; false on time-out.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs);
bool waitForTcpPort(int port, int timeoutMs);
bool waitForFile(const std::string& path, int timeoutMs);
// One field of /proc/<pid>/status in kB (VmHWM, VmRSS); 0 when absent.
uint64_t processStatusKb(pid_t pid, const char* field);
// The fields of /proc/<pid>/stat after the program's name: the state
// first, the start time (clock ticks after boot) at [19]. Empty when the
// process is gone.
std::vector<std::string> processStatFields(pid_t pid);
// Processor time (user + system) the process has used so far, in seconds;
// 0 when it cannot be read.
double processCpuSeconds(pid_t pid);

class Process;
// Waits until `ready` holds; a service that ends first has failed, and the
// wait ends with it. The limit only has to outlast a start on a heavily
// loaded machine.
bool readyOrEnded(Process& service, const std::function<bool()>& ready);
// The failure of a start: whether `service` ended, and with which status,
// or is running but not `readiness` ("accepting on port 1234"); its output,
// and `logFile` when it keeps one.
::testing::AssertionResult notReady(Process& service, const std::string& readiness, const std::string& logFile = "");
// Path of a program built by this project (e.g. "apiserver/apiserver"); an
// absolute path is used as it stands.
std::string builtProgram(const std::string& relativePath);
// Path of a file of the source tree (e.g. "platform/tools/radioctl").
std::string sourceFile(const std::string& relativePath);

// One child process, its output in <root>/var/log/<name>.out.
class Process {
public:
    Process(const std::string& name, const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& extraEnvironment = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool isRunning();
    // SIGTERM, then SIGKILL after `graceMs`; returns the exit status (or
    // 128+signal), -1 when it was not running.
    int stop(int graceMs = 3000);
    pid_t pid() const { return m_pid; }
    // The exit status (or 128+signal) once it has ended, -1 before.
    int status() const { return m_status; }
    // The log of every process of this name in the root.
    std::string output() const;
    // What this process has written.
    std::string outputSinceStart() const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::string m_logPath;
    std::size_t m_logStart = 0;
    pid_t m_pid = -1;
    int m_status = -1;
};

// lighttpd on 127.0.0.1:<port> with mod_fastcgi in front of apiserver, which
// listens on a unix socket inside the root (opened by apiserver itself, -s).
class ApiServerRig {
public:
    struct Options {
        int port = 0;  // 0: pick a free port, another one if it is taken
        // The FastCGI program, relative to the build directory (or absolute).
        std::string program = "apiserver/apiserver";
        std::vector<std::string> extraApiArguments;
    };
    ApiServerRig();
    explicit ApiServerRig(const Options& options);
    ~ApiServerRig();
    ::testing::AssertionResult start();
    void stop();
    // Arguments added to apiserver's command line from the next start on.
    void addApiArguments(const std::vector<std::string>& arguments);
    int port() const { return m_port; }
    // The web server on its TCP port: callers there log in.
    std::string url(const std::string& path) const;
    // The web server's local socket, where requests are the device's own.
    std::string localSocket() const;
    // Lays out the minimal board files apiserver needs in the root.
    static void layOutBoardFiles();
    Process* apiserver() { return m_api.get(); }
    Process* lighttpd() { return m_web.get(); }

private:
    ::testing::AssertionResult startWebServer();

    Options m_options;
    int m_port = 0;
    std::unique_ptr<Process> m_api;
    std::unique_ptr<Process> m_web;
};

// mosquitto on 127.0.0.1:<port>. A broker shared by the tests of a suite
// keeps to the suite's root, whichever test's root is current.
class MosquittoRig {
public:
    MosquittoRig();
    ~MosquittoRig();
    ::testing::AssertionResult start();
    int port() const { return m_port; }
    // Stops the broker; restart() starts it again on the same port, so that
    // clients find it where they lost it.
    void stop();
    ::testing::AssertionResult restart();
    // Holds the broker still (SIGSTOP; returns once it is stopped) with its
    // connections open: what clients send waits unacknowledged until
    // resume().
    void pause();
    void resume();

private:
    ::testing::AssertionResult launch();

    static constexpr const char* CONFIG_PATH = "/etc/mosquitto/mosquitto.conf";
    int m_port = 0;
    std::string m_config;  // in the root of its start
    std::unique_ptr<Process> m_process;
};

// redis-server on a unix socket inside the root it is made in (the board's
// socket path), which a server shared by the tests of a suite keeps.
class RedisRig {
public:
    static constexpr const char* SOCKET_PATH = "/var/run/redis/redis-server.sock";
    RedisRig();
    ~RedisRig();
    ::testing::AssertionResult start();
    std::string socketPath() const;  // in that root

private:
    std::string m_root;
    std::unique_ptr<Process> m_process;
};

// snmpd on 127.0.0.1:<udp port>, community "public", read-only.
class SnmpdRig {
public:
    SnmpdRig();
    ~SnmpdRig();
    // `extraConfig` lines are appended to snmpd.conf (e.g. "dlmod ...").
    ::testing::AssertionResult start(const std::string& extraConfig = "");
    int port() const { return m_port; }
    pid_t pid() const;
    // Runs snmpget for one OID; its standard output.
    std::string get(const std::string& oid);
    // What this agent has logged so far (its log goes to standard output),
    // without the lines of agents started before it in the same root.
    std::string output() const;

private:
    int m_port = 0;
    std::unique_ptr<Process> m_process;
};

}  // namespace Testing
}  // namespace NRV

#include <chrono>
#include <thread>

template <typename Predicate>
bool NRV::Testing::waitFor(Predicate predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}
