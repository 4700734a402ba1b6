/*
 * Tests the two monitors that react to security violations. MonitorSecurityViolation reads kernel
 * report lines from a FIFO on each TICK_TIMER alarm, pairs a "<kernel>" domain line with the line
 * after it, and sends "app:...\naction:...\n" texts. MonitorFmcViolation turns each subscribed
 * record of its kind into a notification carrying the record's reason. As configured, either
 * monitor posts lockdown commands to an HTTP API served over a Unix socket, and the fixture
 * collects those request lines. Both ignore the alert switch when deciding on lockdown.
 */
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nrv/Paths.h>
#include <nrv/SecurityEvent.h>
#include <nrv/Text.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "LogCapture.h"
#include "MonitorFmcViolation.h"
#include "MonitorSecurityViolation.h"
#include "MonitorTestSupport.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

namespace {

using NRV::Testing::LogCapture;

// The targets each lockdown step must post. expectedPosts prefixes them with the method so they
// compare with posts().
const std::string DISABLE_WANS = "/api/command/disable_wans?confirm=yes_device_must_be_disabled";
const std::string DISABLE_RULES = "/api/command/disable_user_firewall_rules?confirm=yes_device_must_be_disabled";

// One configuration to test: whether the alert is sent and which of the two commands are posted.
struct Lockdown {
    bool alertEnabled;
    bool disableWans;
    bool disableRules;
};

class ViolationMonitors : public ::testing::Test {
protected:
    void SetUp() override {
        AlertConfig::resetForTest();
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/api"));
        startApi();
    }
    // A fresh API stand-in with no recorded requests.
    void startApi() {
        // Resetting before make_unique matters: if the old one were destroyed after the new one
        // bound the same path, it would remove the new socket's file.
        api_.reset();  // the old one removes its socket file when it goes
        api_ = std::make_unique<NRV::Testing::UnixSocketStandIn>(NRV::Paths::map("/var/run/api/http.sock"));
        // Every request is answered with status 200 and an empty result.
        api_->answer(200, R"({"code":200,"result":{}})");
    }
    void TearDown() override {
        api_.reset();
        // Removing the FIFO lets the next test's monitor create it afresh.
        NRV::Testing::removeBoardPath(MonitorSecurityViolation::PIPE_PATH);
        AlertConfig::resetForTest();
    }

    static void configure(ViolationAlert& settings, const Lockdown& lockdown) {
        settings.enabled = lockdown.alertEnabled;
        settings.disableWans = lockdown.disableWans;
        settings.disableUserFirewallRules = lockdown.disableRules;
    }
    static std::vector<std::string> expectedPosts(const Lockdown& lockdown) {
        std::vector<std::string> posts;
        // WANs come before rules because the comparison is of whole vectors, so the posting order
        // is checked too.
        if (lockdown.disableWans) posts.push_back("POST " + DISABLE_WANS);
        if (lockdown.disableRules) posts.push_back("POST " + DISABLE_RULES);
        return posts;
    }
    std::vector<std::string> posts() const {
        std::vector<std::string> lines;
        // Cuts each request line at its last space, keeping the method and target and dropping the
        // protocol part.
        for (const auto& request : api_->requests()) lines.push_back(request.line.substr(0, request.line.rfind(' ')));
        return lines;
    }

    std::unique_ptr<NRV::Testing::UnixSocketStandIn> api_;
};

// Holds the FIFO's writing end (opened read-write so that it never blocks
// and the monitor's reads see "no data yet" rather than the end of input).
class PipeWriter {
public:
    PipeWriter() : fd_(open(NRV::Paths::map(MonitorSecurityViolation::PIPE_PATH).c_str(), O_RDWR | O_NONBLOCK)) {}
    ~PipeWriter() {
        if (fd_ >= 0) close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    // An ASSERT here ends only this call, but the failure is still recorded against the running
    // test.
    void write(const std::string& text) const { ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size())); }

private:
    int fd_;
};

void prepareRunFolder() { NRV::Paths::makeDirectories(NRV::Paths::map("/var/run")); }

TEST_F(ViolationMonitors, SecurityReportsAreAssembledFromThePipeWhateverTheirPieces) {
    // With its 9-character prefix the line is 3000 long. The monitor keeps 2001 characters of it,
    // and dropping the prefix leaves 1992 'd's after "app:".
    const std::string longDomain(2991, 'd');  // with "<kernel> ": 3000 characters
    const std::string longAccess(3000, 'a');
    struct Case {
        const char* what;
        std::vector<std::string> piecesPerTick;
        std::vector<std::string> messages;
    };
    // In "two domains in a row", the line after a domain line is its access line even when it is
    // itself a domain line, and it also opens the next report. A long access line is kept to 2001
    // characters and its rest is dropped, not read as new lines, so E and B still pair.
    const std::vector<Case> cases = {
        {"one report", {"<kernel> /usr/sbin/x\nfile read /etc/y\n"}, {"app:/usr/sbin/x\naction:file read /etc/y\n"}},
        {"split over ticks", {"<ker", "nel> D\nA", "\n"}, {"app:D\naction:A\n"}},
        {"two domains in a row",
         {"<kernel> D1\n<kernel> D2\nA\n"},
         {"app:D1\naction:<kernel> D2\n", "app:D2\naction:A\n"}},
        {"other lines", {"noise\n<kernel> D\nA\nmore noise\n"}, {"app:D\naction:A\n"}},
        {"long domain line", {"<kernel> " + longDomain + "\nA\n"}, {"app:" + std::string(1992, 'd') + "\naction:A\n"}},
        {"long access line", {"<kernel> D\n" + longAccess + "\n<kernel> E\nB\n"},
         {"app:D\naction:" + std::string(2001, 'a') + "\n", "app:E\naction:B\n"}},
    };
    // Each case gets a new monitor and pipe. The pipe is removed at the end of the loop so the
    // next init creates it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareRunFolder();
        AlertConfig::instance().securityViolation.enabled = true;
        MonitorTestServer server;
        MonitorSecurityViolation monitor(server);
        ASSERT_TRUE(monitor.init());
        PipeWriter writer;
        ASSERT_TRUE(writer.isOpen());
        for (const std::string& piece : c.piecesPerTick) {
            writer.write(piece);
            // One tick follows each piece, so the split case shows that partial lines are held
            // until their newline arrives.
            monitor.onAlarm(MonitorSecurityViolation::TICK_TIMER);
        }
        EXPECT_EQ(server.texts, c.messages);
        EXPECT_EQ(server.types, std::vector<int32_t>(c.messages.size(), Notify::SECURITY_VIOLATION));
        NRV::Testing::removeBoardPath(MonitorSecurityViolation::PIPE_PATH);
    }
}

TEST_F(ViolationMonitors, SecurityViolationLocksTheDeviceDownAsConfiguredEvenWithTheAlertOff) {
    // Two of the cases have the alert off but a lockdown step on, showing that commands are posted
    // regardless of the alert.
    const Lockdown cases[] = {{true, false, false}, {false, true, false}, {true, true, true}, {false, false, true}};
    for (const Lockdown& lockdown : cases) {
        SCOPED_TRACE(testing::Message() << lockdown.alertEnabled << lockdown.disableWans << lockdown.disableRules);
        // A new API server for each case, so posts() holds only this case's requests.
        startApi();
        prepareRunFolder();
        configure(AlertConfig::instance().securityViolation, lockdown);
        MonitorTestServer server;
        MonitorSecurityViolation monitor(server);
        LogCapture log;
        ASSERT_TRUE(monitor.init());
        PipeWriter writer;
        writer.write("<kernel> D\nA\n");
        monitor.onAlarm(MonitorSecurityViolation::TICK_TIMER);

        std::string message = "app:D\naction:A\n";
        if (lockdown.disableWans) message += " WAN interfaces will be disabled.";
        if (lockdown.disableRules) message += " User-defined firewall rules will be disabled.";
        // The log line quotes the kernel's lines with their line ends escaped.
        EXPECT_TRUE(log.contains("Tomoyo security violation: " + NRV::Text::forLog(message)));
        // The log line appears in every case, but the text is sent only when the alert is on.
        EXPECT_EQ(server.texts, lockdown.alertEnabled ? std::vector<std::string>{message} : std::vector<std::string>{});
        EXPECT_EQ(posts(), expectedPosts(lockdown));
        NRV::Testing::removeBoardPath(MonitorSecurityViolation::PIPE_PATH);
    }
}

TEST_F(ViolationMonitors, SecurityMonitorCreatesAPrivatePipeAndKeepsReadingAfterTheWriterLeaves) {
    prepareRunFolder();
    AlertConfig::instance().securityViolation.enabled = true;
    MonitorTestServer server;
    MonitorSecurityViolation monitor(server);
    ASSERT_TRUE(monitor.init());

    struct stat status {};
    ASSERT_EQ(lstat(NRV::Paths::map(MonitorSecurityViolation::PIPE_PATH).c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(server.timers().size(), 1u);
    // A single timer, whose interval is TICK_MS.
    EXPECT_EQ(server.timers().front().expiry - server.timers().front().start, MonitorSecurityViolation::TICK_MS);
    EXPECT_EQ(server.timers().front().timerId, MonitorSecurityViolation::TICK_TIMER);

    {
        PipeWriter writer;
        writer.write("<kernel> D\n");
        monitor.onAlarm(MonitorSecurityViolation::TICK_TIMER);
    }
    // No writer left: the end of input closes the pipe; the next tick
    // reopens it and the saved domain still pairs with the access line.
    monitor.onAlarm(MonitorSecurityViolation::TICK_TIMER);
    PipeWriter writer;
    writer.write("A\n");
    monitor.onAlarm(MonitorSecurityViolation::TICK_TIMER);
    EXPECT_EQ(server.texts, std::vector<std::string>{"app:D\naction:A\n"});
}

TEST_F(ViolationMonitors, SecurityMonitorStaysIdleOnAPipePathOthersCouldWrite) {
    struct Case {
        const char* what;
        bool fifo;
        unsigned mode;
    };
    const Case cases[] = {{"regular file", false, 0600}, {"FIFO writable by group", true, 0620},
                          {"FIFO writable by others", true, 0602}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prepareRunFolder();
        const std::string path = NRV::Paths::map(MonitorSecurityViolation::PIPE_PATH);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            // mkfifo's mode is narrowed by the umask, so chmod sets the exact permission bits the
            // case needs.
            chmod(path.c_str(), c.mode);
        } else {
            NRV::Testing::writeBoardFile(MonitorSecurityViolation::PIPE_PATH, "<kernel> D\nA\n", c.mode);
        }
        MonitorTestServer server;
        MonitorSecurityViolation monitor(server);
        LogCapture log;
        // init still succeeds. The refusal shows only as a missing timer and a log line, so the
        // monitor never reads the path.
        EXPECT_TRUE(monitor.init());
        EXPECT_TRUE(server.timers().empty());
        EXPECT_TRUE(log.contains("security violations are not read"));
        NRV::Testing::removeBoardPath(MonitorSecurityViolation::PIPE_PATH);
    }
}

// Builds a record of the given kind with every byte after the first four cleared and the reason
// copied from offset four. An empty reason leaves that area all zero.
NRV::SecurityEvent flashRecord(int32_t kind, const std::string& reason) {
    NRV::SecurityEvent record = NRV::SecurityEvent::make(kind, 0);
    std::memset(reinterpret_cast<char*>(&record) + 4, 0, sizeof record - 4);
    std::memcpy(reinterpret_cast<char*>(&record) + 4, reason.data(), reason.size());
    return record;
}

TEST_F(ViolationMonitors, FlashViolationNotifiesItsReasonAndLocksDownAsConfigured) {
    MonitorTestServer server;
    MonitorFmcViolation monitor(server);
    ASSERT_TRUE(monitor.init());
    ASSERT_EQ(server.subscriptions().size(), 1u);
    EXPECT_EQ(server.subscriptions().front().kind, MonitorFmcViolation::KIND);

    const Lockdown lockdown{true, true, true};
    // Lockdown is configured after init, yet the posts follow it, so the settings are read when a
    // message arrives.
    configure(AlertConfig::instance().flashMemoryViolation, lockdown);
    const NRV::SecurityEvent record = flashRecord(16, "unsigned image in bank 2");
    monitor.onMessage(&record);
    EXPECT_EQ(server.types, std::vector<int32_t>{Notify::FMC_VIOLATION});
    EXPECT_EQ(server.texts, std::vector<std::string>{"unsigned image in bank 2"});
    EXPECT_EQ(posts(), expectedPosts(lockdown));

    // A record filled to its end without a NUL still gives a bounded reason.
    NRV::SecurityEvent full = flashRecord(16, "");
    std::memset(reinterpret_cast<char*>(&full) + 4, 'r', sizeof full - 4);
    monitor.onMessage(&full);
    ASSERT_EQ(server.texts.size(), 2u);
    // With no NUL in the record, the reason stops at 388 characters instead of reading past the
    // record.
    EXPECT_EQ(server.texts[1], std::string(388, 'r'));
}

TEST_F(ViolationMonitors, FlashViolationWithoutReasonOrOfAnotherKindDoesNothing) {
    // init is not called here, so only each record's content decides the outcome. Kind 16 with an
    // empty reason and kind 4 with a reason both draw the same log line, and nothing is sent or
    // posted even with everything enabled.
    configure(AlertConfig::instance().flashMemoryViolation, {true, true, true});
    MonitorTestServer server;
    MonitorFmcViolation monitor(server);
    LogCapture log;
    for (const NRV::SecurityEvent& record : {flashRecord(16, ""), flashRecord(4, "a reason")}) monitor.onMessage(&record);
    EXPECT_TRUE(server.types.empty());
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(log.contains("MonitorFlashMemoryViolation wrong msg or empty reason"));
}

}  // namespace
