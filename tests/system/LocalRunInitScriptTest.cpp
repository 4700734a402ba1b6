// The init scripts of the local run count a process as their daemon only when
// it is this root's and the one they started: a pid file naming a process of
// another root (or an id given to another process since) gives "not running",
// and stop and restart leave that process alone. The daemon is a copy of
// sleep under the program's path, shared by both roots as a build is.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {
namespace LocalRunInitScriptCases {

using namespace NRV::Testing;

const char* const DAEMON = "radiocore";

// "" once the process has ended (a zombie has).
std::string startTimeOf(pid_t pid) {
    const std::vector<std::string> fields = processStatFields(pid);
    return fields.size() > 19 && fields[0] != "Z" ? fields[19] : "";
}

bool alive(pid_t pid) { return !startTimeOf(pid).empty(); }

std::string firstArgument(pid_t pid) {
    std::string arguments;
    NRV::System::readFile("/proc/" + std::to_string(pid) + "/cmdline", arguments);
    return arguments.substr(0, arguments.find('\0'));
}

struct Answer {
    int status = -1;
    std::string output;
};

class LocalRunInitScript : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = NRV::Paths::root() + "-other-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
        outside = pattern;
        otherRoot = outside + "/root";
        program = outside + "/bin/" + DAEMON;
        ASSERT_EQ(0, NRV::System::execute("install", {"-D", "-m", "0755", "/bin/sleep", program}));
        for (const std::string& root : {NRV::Paths::root(), otherRoot}) {
            ASSERT_EQ(0, NRV::System::execute("bash", {sourceFile("scripts/lay-out-run"), root, DAEMON}));
            ASSERT_EQ(0, NRV::System::execute("sh", {"-c", "mkdir -p \"$0/var/run\" && printf '%s\\n' \"$1\" 600 "
                                                           ">\"$0/etc/run/$2.args\"",
                                                     root, program, DAEMON}));
        }
    }

    void TearDown() override {
        strays.clear();
        if (outside.empty()) return;
        initScript(NRV::Paths::root(), "stop");
        initScript(otherRoot, "stop");
        removeTree(outside);
    }

    static Answer initScript(const std::string& root, const std::string& action) {
        Answer answer;
        answer.status = NRV::System::execute(
            "env", {"NRV_ROOT=" + root, root + "/etc/init.d/" + DAEMON, action}, answer.output);
        return answer;
    }
    Answer here(const std::string& action) { return initScript(NRV::Paths::root(), action); }

    // A process running the daemon's program (or `as`) in `root`, not started
    // by an init script.
    pid_t startStray(const std::string& root, const std::string& as) {
        strays.emplace_back(new Process("stray", {"bash", "-c", "exec -a \"$0\" sleep 600", as}, {{"NRV_ROOT", root}}));
        const pid_t pid = strays.back()->pid();
        EXPECT_TRUE(waitFor([&] { return firstArgument(pid) == as; }, 30000));
        return pid;
    }

    static void recordHere(pid_t pid, const std::string& startTime) {
        writeBoardFile(std::string("/var/run/") + DAEMON + ".pid", std::to_string(pid) + " " + startTime + "\n");
    }

    std::string outside;
    std::string otherRoot;
    std::string program;
    std::vector<std::unique_ptr<Process>> strays;
};

TEST_F(LocalRunInitScript, APidFileCountsOnlyForThisRootsDaemonAsStarted) {
    struct Case {
        const char* name;
        bool otherRoot;
        bool otherProgram;
        bool staleStartTime;
        bool ours;
    };
    const Case cases[] = {
        {"this root's program, as recorded", false, false, false, true},
        {"another root's program", true, false, false, false},
        {"this root's program started after the record", false, false, true, false},
        {"another program of this root", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = startStray(c.otherRoot ? otherRoot : NRV::Paths::root(),
                                     c.otherProgram ? program + "-other" : program);
        const std::string started = startTimeOf(pid);
        ASSERT_FALSE(started.empty());
        recordHere(pid, c.staleStartTime ? "1" : started);

        const Answer status = here("status");
        EXPECT_EQ(c.ours ? 0 : 3, status.status) << status.output;
        if (c.ours) {
            EXPECT_EQ("radiocore is running (" + std::to_string(pid) + ")\n", status.output);
        }
        here("stop");
        EXPECT_EQ(!c.ours, alive(pid));
        EXPECT_EQ("", readBoardFile(std::string("/var/run/") + DAEMON + ".pid"));
        strays.clear();
    }
}

TEST_F(LocalRunInitScript, AnotherRootsDaemonNamedByAStalePidFileKeepsRunning) {
    ASSERT_EQ(0, initScript(otherRoot, "start").status);
    ASSERT_EQ(0, initScript(otherRoot, "status").status);
    std::string theirs;
    ASSERT_TRUE(NRV::System::readFile(otherRoot + "/var/run/" + DAEMON + ".pid", theirs));
    const pid_t theirPid = static_cast<pid_t>(std::atoi(theirs.c_str()));
    writeBoardFile(std::string("/var/run/") + DAEMON + ".pid", theirs);

    const Answer status = here("status");
    EXPECT_EQ(3, status.status);
    EXPECT_EQ("radiocore is not running\n", status.output);
    EXPECT_EQ(0, here("stop").status);
    EXPECT_TRUE(alive(theirPid));

    // A restart starts this root's own daemon beside the other one, and a
    // stop ends that one alone.
    writeBoardFile(std::string("/var/run/") + DAEMON + ".pid", theirs);
    ASSERT_EQ(0, here("restart").status);
    const Answer running = here("status");
    ASSERT_EQ(0, running.status) << running.output;
    const std::string ours = readBoardFile(std::string("/var/run/") + DAEMON + ".pid");
    const pid_t ourPid = static_cast<pid_t>(std::atoi(ours.c_str()));
    EXPECT_NE(theirPid, ourPid);
    EXPECT_EQ("radiocore is running (" + std::to_string(ourPid) + ")\n", running.output);
    EXPECT_EQ(program, firstArgument(ourPid));
    here("stop");
    EXPECT_FALSE(alive(ourPid));
    EXPECT_TRUE(alive(theirPid));
    EXPECT_EQ(0, initScript(otherRoot, "status").status);
}

}  // namespace LocalRunInitScriptCases
}  // namespace
