// scripts/run in a root where the last run was killed (SIGKILL: no clean-up)
// and left its broker, redis, apiserver, web server and daemons running: the
// next run in that root stops them before it starts its own, and serves.
// Started under umask 000, a run's log files are still the group's to read
// at most; radiocore logs at the info level unless LORA_LOG_LEVEL asks for
// more.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>

#include <dirent.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LocalRun.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace LocalRunRestartCases {

using namespace NRV::Testing;

// One process as /proc/<pid>/stat has it.
struct ProcessState {
    pid_t group = 0;
    char state = 0;
    std::string startTime;
};

bool readProcessState(pid_t pid, ProcessState& process) {
    const std::vector<std::string> fields = processStatFields(pid);
    if (fields.size() < 20) return false;
    process.state = fields[0].empty() ? 0 : fields[0][0];
    process.group = static_cast<pid_t>(std::atoi(fields[2].c_str()));
    process.startTime = fields[19];
    return true;
}

// The processes of a process group that have not ended (a zombie has).
std::vector<pid_t> livingMembers(pid_t group) {
    std::vector<pid_t> members;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return members;
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        ProcessState process;
        if (pid > 0 && readProcessState(pid, process) && process.group == group && process.state != 'Z') {
            members.push_back(pid);
        }
    }
    ::closedir(folder);
    return members;
}

// The daemon under an init script of the root, by its pid file.
struct RecordedDaemon {
    pid_t pid = 0;
    std::string startTime;
    bool running() const {
        ProcessState process;
        return pid > 0 && readProcessState(pid, process) && process.state != 'Z' && process.startTime == startTime;
    }
};

RecordedDaemon recordedDaemon(const std::string& name) {
    RecordedDaemon daemon;
    daemon.pid = static_cast<pid_t>(std::atoi(readBoardFile("/var/run/" + name + ".pid").c_str()));
    ProcessState process;
    if (daemon.pid > 0 && readProcessState(daemon.pid, process)) daemon.startTime = process.startTime;
    return daemon;
}

int radiocoreLogLevel() {
    return parseJsonBody(readBoardFile("/etc/radiocore/radiocore.conf"))["log"]["level"].asInt();
}

class LocalRunRestart : public ::testing::Test {
protected:
    void TearDown() override {
        if (rerun) rerun->stop(60000);
        if (run) run->stop(60000);
        stopLocalRunDaemons();
        // What the killed run left, should the second run not have stopped it.
        if (killedGroup > 0) ::kill(-killedGroup, SIGKILL);
    }

    LocalRunPorts ports = freeLocalRunPorts();
    std::unique_ptr<Process> run;
    std::unique_ptr<Process> rerun;
    pid_t killedGroup = 0;
};

TEST_F(LocalRunRestart, TheNextRunStopsWhatAKilledRunLeftInTheRootAndServes) {
    run = startLocalRun("run", ports, {}, "000");
    ASSERT_TRUE(waitUntilRunning(*run, ports));
    EXPECT_EQ(40, radiocoreLogLevel());
    // Log files of the programs and of the run's own services.
    for (const char* log : {"/var/log/radiocore.log", "/var/log/api.log", "/var/log/kelpcore.log",
                            "/var/log/lighttpd.error.log", "/var/log/mosquitto.out", "/var/log/apiserver.out",
                            "/var/log/radiocore.out"}) {
        struct stat status {};
        ASSERT_EQ(0, ::stat(mapIntoRoot(log).c_str(), &status)) << log;
        EXPECT_EQ(0u, status.st_mode & 0137) << log << " mode " << std::oct << (status.st_mode & 07777);
    }

    const RecordedDaemon radiocore = recordedDaemon("radiocore");
    ASSERT_TRUE(radiocore.running()) << readBoardFile("/var/log/radiocore.out");
    // The services scripts/run started itself are in its process group.
    killedGroup = run->pid();
    ASSERT_EQ(0, ::kill(run->pid(), SIGKILL));
    ASSERT_TRUE(waitFor([&] { return !run->isRunning(); }, 30000));
    const std::vector<pid_t> leftOver = livingMembers(killedGroup);
    ASSERT_GE(leftOver.size(), 4u) << "mosquitto, redis-server, apiserver and lighttpd";

    rerun = startLocalRun("rerun", ports, {{"LORA_LOG_LEVEL", "debug"}});
    ASSERT_TRUE(waitUntilRunning(*rerun, ports));
    EXPECT_TRUE(livingMembers(killedGroup).empty()) << rerun->output();
    EXPECT_FALSE(radiocore.running());
    EXPECT_EQ(50, radiocoreLogLevel());

    // Its own apiserver answers through its own web server, and keeps on.
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(ports.http) + "/api/anything";
    EXPECT_EQ(401, apiRequest(request).reply.status);
    const RecordedDaemon newRadiocore = recordedDaemon("radiocore");
    EXPECT_TRUE(newRadiocore.running());
    EXPECT_TRUE(rerun->isRunning()) << rerun->output();
}

}  // namespace LocalRunRestartCases
}  // namespace
