#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using NRV::System;

namespace {

// Long enough for the slowest host; only a broken build waits it out.
constexpr std::chrono::seconds GENEROUS_DEADLINE(60);

// Polls until the condition holds; false when the deadline passed first.
bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS_DEADLINE;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(SystemExecute, PassesArgumentsWithoutAShell) {
    std::string output;
    // Shell syntax in an argument stays a plain argument.
    EXPECT_EQ(0, System::execute("printf", {"%s|%s", "a b", "$(echo x); rm -rf /"}, output));
    EXPECT_EQ("a b|$(echo x); rm -rf /", output);
}

TEST(SystemExecute, ReportsExitStatusAndMissingPrograms) {
    std::string output;
    EXPECT_EQ(3, System::execute("sh", {"-c", "echo out; exit 3"}, output));
    EXPECT_EQ("out\n", output);
    EXPECT_EQ(127, System::execute("no-such-program-here", {}, output));
    EXPECT_EQ(127, System::execute("/usr/bin/not-in-the-root", {}, output));
}

TEST(SystemExecute, AnArgumentHoldingANulByteIsNotRun) {
    // The program would see only the text before the NUL byte.
    NRV::Testing::installRecordingTool("/usr/bin/account-tool");
    const std::string cut("admin\0x", 7);
    std::string output;
    EXPECT_EQ(-1, System::execute("account-tool", {cut}, output));
    EXPECT_EQ(-1, System::execute("account-tool", {"--user", cut}));
    System::BackgroundProcess process;
    EXPECT_FALSE(System::executeBackground("account-tool", {cut}, process));
    EXPECT_EQ(-1, System::runShell(System::shellCommand("/usr/bin/account-tool", {cut}), output));
    EXPECT_EQ("", output);
    EXPECT_EQ("", NRV::Testing::recordedCalls("account-tool"));
}

TEST(SystemExecute, ChildrenKeepOtherPreloadsButNotThePamRootOne) {
    // The C library itself is a preload every child can load.
    Dl_info libc;
    ASSERT_NE(0, ::dladdr(reinterpret_cast<void*>(&::getpid), &libc));
    const std::string kept = libc.dli_fname;
    const char* before = std::getenv("LD_PRELOAD");
    const std::string saved = before == nullptr ? "" : before;
    ::setenv("LD_PRELOAD", ("/build/platform/pam/libnrv_pam_root.so:" + kept).c_str(), 1);
    std::string output;
    const int status = System::execute("sh", {"-c", "printf %s \"$LD_PRELOAD\""}, output);
    if (before == nullptr)
        ::unsetenv("LD_PRELOAD");
    else
        ::setenv("LD_PRELOAD", saved.c_str(), 1);
    EXPECT_EQ(0, status);
    EXPECT_EQ(kept, output);
}

TEST(SystemExecute, MapsAbsoluteProgramsAndFindsRootToolsFirst) {
    NRV::Testing::installRecordingTool("/etc/init.d/radiocore", "restarted\n");
    NRV::Testing::installRecordingTool("/usr/bin/firewall", "fw\n", 4);
    std::string output;
    EXPECT_EQ(0, System::execute("/etc/init.d/radiocore", {"restart"}, output));
    EXPECT_EQ("restarted\n", output);
    // A bare name is searched in the root's bin folders before the host PATH.
    EXPECT_EQ(4, System::execute("firewall", {"--reload", "x y"}, output));
    EXPECT_EQ("fw\n", output);
    EXPECT_EQ("restart\n", NRV::Testing::recordedCalls("radiocore"));
    EXPECT_EQ("--reload x y\n", NRV::Testing::recordedCalls("firewall"));
}

// Descriptors the test holds open without close-on-exec, as a daemon holds
// its sockets: a child that kept them would keep the daemon's ports bound
// after it ends. The child's shell lists its own descriptors while it waits
// for find, which writes the list itself: a redirection would make the shell
// keep a copy of its output descriptor.
TEST(SystemExecute, AChildGetsNoDescriptorButItsStandardStreams) {
    int leakedPipe[2] = {-1, -1};
    ASSERT_EQ(0, ::pipe(leakedPipe));
    const int leakedSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(leakedSocket, 0);
    NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
    const std::string listingFile = NRV::Paths::map("/tmp/descriptors");
    const std::string toPipe = "find /proc/$$/fd -mindepth 1 -printf '%f\\n'; :";
    const std::string toFile =
        "find /proc/$$/fd -mindepth 1 -fprintf " + System::shellQuote(listingFile) + " '%f\\n'; :";
    auto readListing = [&] {
        std::string listing;
        System::readFile(listingFile, listing);
        return listing;
    };

    const struct {
        const char* way;
        std::function<std::string()> run;
    } ways[] = {
        {"execute with its output",
         [&] {
             std::string output;
             System::execute("sh", {"-c", toPipe}, output);
             return output;
         }},
        {"execute without its output",
         [&] {
             System::execute("sh", {"-c", toFile});
             return readListing();
         }},
        {"runShell",
         [&] {
             std::string output;
             System::runShell(toPipe, output);
             return output;
         }},
        {"executeBackground",
         [&] {
             System::BackgroundProcess process;
             if (!System::executeBackground("sh", {"-c", toPipe}, process)) return std::string("not started");
             std::string output;
             char buffer[256];
             ssize_t got;
             while ((got = ::read(process.outputFd, buffer, sizeof buffer)) > 0)
                 output.append(buffer, static_cast<std::size_t>(got));
             System::closeBackground(process);
             return output;
         }},
        {"startDetached",
         [&] {
             int pid = -1;
             if (!System::startDetached("sh", {"-c", toFile}, pid, true)) return std::string("not started");
             int status = 0;
             ::waitpid(pid, &status, 0);
             return readListing();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ::unlink(listingFile.c_str());
        EXPECT_EQ("0\n1\n2\n", way.run());
    }
    ::close(leakedPipe[0]);
    ::close(leakedPipe[1]);
    ::close(leakedSocket);
}

TEST(SystemShell, QuotesOutsideValues) {
    const struct {
        std::string value;
        std::string quoted;
    } cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"$(reboot); `x` \"y\"", "'$(reboot); `x` \"y\"'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.quoted, System::shellQuote(c.value));
        std::string output;
        ASSERT_EQ(0, System::runShell("printf '%s' " + System::shellQuote(c.value), output));
        EXPECT_EQ(c.value, output);
    }
}

TEST(SystemShell, BuildsMappedCommandLines) {
    NRV::Testing::installRecordingTool("/etc/init.d/lighttpd");
    const std::string line = System::shellCommand("/etc/init.d/lighttpd", {"restart", "a'b"});
    EXPECT_EQ(0, System::runShell(line));
    EXPECT_EQ("restart a'b\n", NRV::Testing::recordedCalls("lighttpd"));
}

// The background job waits on a FIFO of the test, so it is certainly still
// running when the line returns; the test then lets it go and sees it end.
TEST(SystemShell, BackgroundLineReturnsWhileTheJobRuns) {
    NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
    const std::string gate = NRV::Paths::map("/tmp/gate");
    const std::string finished = NRV::Paths::map("/tmp/finished");
    ::unlink(gate.c_str());
    ::unlink(finished.c_str());
    ASSERT_EQ(0, ::mkfifo(gate.c_str(), 0600));

    std::string output;
    auto line = std::async(std::launch::async, [&] {
        return System::runShell("(read word < " + System::shellQuote(gate) + "; touch " +
                                    System::shellQuote(finished) + ") &",
                                output);
    });
    const bool returned = line.wait_for(GENEROUS_DEADLINE) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the line waited for its background job";
    EXPECT_FALSE(System::fileExists(finished));

    // Opening the FIFO for writing succeeds once the job is reading it.
    int writer = -1;
    EXPECT_TRUE(waitUntil([&] { return (writer = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    if (writer >= 0) {
        EXPECT_EQ(3, ::write(writer, "go\n", 3));
        ::close(writer);
    }
    EXPECT_TRUE(waitUntil([&] { return System::fileExists(finished); }));
    EXPECT_EQ(0, line.get());
}

TEST(SystemFiles, AtomicWriteReplacesWholeFileWithMode) {
    const std::string path = NRV::Paths::map("/var/config/file.json");
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
    ASSERT_TRUE(System::writeFileAtomic(path, "first", 0600));
    ASSERT_TRUE(System::writeFileAtomic(path, "second", 0600));
    std::string content;
    ASSERT_TRUE(System::readFile(path, content));
    EXPECT_EQ("second", content);
    EXPECT_FALSE(System::fileExists(path + ".tmp"));
    struct stat info;
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // A folder that does not exist: failure, nothing written.
    EXPECT_FALSE(System::writeFileAtomic(NRV::Paths::map("/no/such/dir/f"), "x"));
}

TEST(SystemClocks, WallAndPrecisionShareAnEpoch) {
    const uint64_t wall = System::timeMicros();
    const uint64_t precise = System::precisionTimeMicros();
    EXPECT_LT(precise - wall, 1000000u);
    const uint64_t a = System::monoTimeMicros();
    const uint64_t b = System::monoTimeMicros();
    EXPECT_LE(a, b);
}

TEST(SystemWallClock, APrivateRootRecordsTheStampsInsteadOfSettingTheClock) {
    const std::string log = NRV::Paths::root() + "/calls/clock.log";
    ::unlink(log.c_str());
    EXPECT_TRUE(System::setWallClock(1700000000));
    EXPECT_TRUE(System::setWallClock(-5));
    std::string recorded;
    ASSERT_TRUE(System::readFile(log, recorded));
    EXPECT_EQ("1700000000\n-5\n", recorded);

    // A record that cannot be written is a clock that was not set.
    ::unlink(log.c_str());
    ASSERT_EQ(0, ::mkdir(log.c_str(), 0755));
    EXPECT_FALSE(System::setWallClock(1700000000));
    ::rmdir(log.c_str());
}
