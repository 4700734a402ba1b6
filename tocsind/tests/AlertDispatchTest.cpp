#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>
#include <nrv/Text.h>
#include "LogCapture.h"
#include "TestRoot.h"

#include "AlertConfig.h"
#include "AlertDispatch.h"
#include "AlertHistory.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorWanFailover.h"
#include "UnixSocketStandIn.h"

namespace {

using NRV::Testing::LogCapture;

// 2026-12-14 20:05:00 UTC
const time_t WALL_TIME = 1797278700;
const std::string DATE = "2026-12-14 20:05";
const char* const API_OK = R"({"code":200,"status":"success","result":{}})";
const char* const API_REFUSED = R"({"code":500,"status":"fail","error":"busy"})";

std::vector<Json::Value> historyLines() {
    std::vector<Json::Value> lines;
    for (const std::string& line : splitString(NRV::Testing::readBoardFile(AlertHistory::FILE_PATH), '\n')) {
        if (line.empty()) continue;
        Json::Value entry;
        EXPECT_TRUE(parseJson(line, &entry)) << line;
        lines.push_back(entry);
    }
    return lines;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The trap plug-in's side of the queue, private to this test process; the
// API's outboxes on its local socket; a server whose clock the test sets.
class AlertDispatchTest : public ::testing::Test {
public:  // the case tables arrange the fixture from outside
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        AlertConfig::resetForTest();
        AlertHistory::instance().resetForTest();
        NRV::Testing::writeBoardFile(AlertHistory::FILE_PATH, "");  // the board has the folder

        trapKey_ = static_cast<key_t>(0x5d000000 | (getpid() & 0xffffff));
        setenv("NRV_TRAP_REQUEST_KEY", std::to_string(trapKey_).c_str(), 1);
        trapQueue_ = msgget(trapKey_, IPC_CREAT | 0600);
        ASSERT_NE(-1, trapQueue_);

        const std::string socketPath = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
        NRV::Paths::makeDirectories(socketPath.substr(0, socketPath.rfind('/')));
        api_.reset(new NRV::Testing::UnixSocketStandIn(socketPath));
        ASSERT_TRUE(api_->isListening());
        api_->answer(200, API_OK);

        AlertConfig& config = AlertConfig::instance();
        config.platform = "GWX";
        config.productText = "Vyra.";
        config.productId = "P-1";
        config.deviceId = "D-9";
        config.snmpTrapsWanted = true;
        server_.setWallClockForTest([this] { return clock_; });
        server_.beginPass();
    }
    void TearDown() override {
        api_.reset();
        removeTrapQueue();
        unsetenv("NRV_TRAP_REQUEST_KEY");
        AlertConfig::resetForTest();
        AlertHistory::instance().resetForTest();
    }
    void removeTrapQueue() {
        if (trapQueue_ != -1) msgctl(trapQueue_, IPC_RMID, nullptr);
        trapQueue_ = -1;
    }
    // The trap numbers requested so far, each with an empty body.
    std::vector<long> drainTraps() {
        std::vector<long> traps;
        struct {
            long type;
            char body[8];
        } message{};
        ssize_t size = 0;
        while (trapQueue_ != -1 && (size = msgrcv(trapQueue_, &message, sizeof(message.body), 0, IPC_NOWAIT)) >= 0) {
            EXPECT_EQ(0, size);
            traps.push_back(message.type);
        }
        return traps;
    }

    // The bodies posted to `outbox` ("/api/smtp/outbox"), in order.
    std::vector<Json::Value> posted(const std::string& outbox) {
        std::vector<Json::Value> bodies;
        for (const NRV::Testing::UnixSocketStandIn::Request& request : api_->requests()) {
            if (request.line != "POST " + outbox + " HTTP/1.1") continue;
            Json::Value body;
            EXPECT_TRUE(parseJson(request.body, &body)) << request.body;
            bodies.push_back(body);
        }
        return bodies;
    }

    key_t trapKey_ = 0;
    int trapQueue_ = -1;
    std::unique_ptr<NRV::Testing::UnixSocketStandIn> api_;
    time_t clock_ = WALL_TIME;  // the server's wall clock
    AlertServer server_;
};

void enable(AlertSettings& settings) {
    settings.enabled = true;
    settings.snmp = true;
    settings.notifyGroup = "ops";
}

struct TableCase {
    const char* eventName;
    long trap;  // 0: none
    std::function<std::unique_ptr<Notify>()> make;
};

template <typename Record>
std::function<std::unique_ptr<Notify>()> make() {
    return [] { return std::unique_ptr<Notify>(new Record()); };
}

TEST_F(AlertDispatchTest, EachTypeFindsItsAlertNameAndTrap) {
    AlertConfig& config = AlertConfig::instance();
    for (AlertSettings* settings :
         std::vector<AlertSettings*>{&config.deviceReboot, &config.signalStrength, &config.dataUsage,
                                     &config.ethernetFailure, &config.wifiWanFailure, &config.cellularFailure,
                                     &config.wanFailover, &config.pingFailure, &config.ethernetTraffic,
                                     &config.wifiTraffic, &config.cellularTraffic, &config.securityViolation,
                                     &config.flashMemoryViolation, &config.resourcesOveruse})
        enable(*settings);

    const TableCase cases[] = {
        {"Device Reboots", 2, make<NotifyDeviceBoot>()},
        {"High Data Usage", 3, make<NotifyDataUsage>()},
        {"Low Signal Strength", 4, make<NotifySignalStrength>()},
        {"Ethernet Interface Failure", 5, make<NotifyEthernetFailure>()},
        {"Wi-Fi Interface Failure", 6, make<NotifyWifiWanFailure>()},
        {"Cellular Interface Failure", 7, make<NotifyCellularFailure>()},
        {"Ping Failure", 8, make<NotifyPingFailure>()},
        {"WAN Interface Failover", 9, make<NotifyWanFailover>()},
        // Traffic statistics never ask for a trap, even with snmp set.
        {"Ethernet Data Traffic", 0, make<NotifyEthernetTraffic>()},
        {"Wi-Fi Data Traffic", 0, make<NotifyWifiTraffic>()},
        {"Cellular Data Traffic", 0, make<NotifyCellularTraffic>()},
        {"Security Violation", 10, make<NotifySecurityViolation>()},
        // Memory and CPU share one alert and one trap.
        {"Resources Overuse", 11, make<NotifyMemResources>()},
        {"Resources Overuse", 11, make<NotifyCpuResources>()},
        {"Flash Memory Violation", 12, make<NotifyFmcViolation>()},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.eventName);
        const std::unique_ptr<Notify> record = c.make();
        EXPECT_EQ(c.eventName, server_.eventName(*record));
        ASSERT_TRUE(server_.notify(*record));
        const std::vector<Json::Value> lines = historyLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(c.eventName, lines.back()["message"].asString());
        EXPECT_EQ("Success", lines.back()["snmp"].asString());
        EXPECT_EQ("ops", lines.back()["notifyGroup"].asString());
        EXPECT_EQ(c.trap == 0 ? std::vector<long>{} : std::vector<long>{c.trap}, drainTraps());
    }
    EXPECT_EQ(15u, historyLines().size());
    EXPECT_TRUE(api_->targets().empty());
}

TEST_F(AlertDispatchTest, DeviceRebootWithEveryOutputWritesOneHistoryLine) {
    AlertSettings& reboot = AlertConfig::instance().deviceReboot;
    reboot.enabled = reboot.snmp = reboot.sms = reboot.email = true;
    reboot.notifyGroup = "g1";
    reboot.recipients = {{Recipient::PHONE, "+15550001"}, {Recipient::EMAIL, "a@example.com"},
                         {Recipient::PHONE, ""}, {Recipient::EMAIL, "b@example.com"}};
    LogCapture log;

    ASSERT_TRUE(server_.notify(NotifyDeviceBoot()));

    EXPECT_EQ("{\"datetime\":\"" + DATE +
                  "\",\"email\":\"Success\",\"eventGroup\":\"\",\"message\":\"Device Reboots\","
                  "\"notifyGroup\":\"g1\",\"sms\":\"Success\",\"snmp\":\"Success\"}\n",
              NRV::Testing::readBoardFile(AlertHistory::FILE_PATH));
    EXPECT_EQ(std::vector<long>{2}, drainTraps());
    EXPECT_EQ((std::vector<std::string>{"/api/sms/outbox", "/api/smtp/outbox", "/api/smtp/outbox"}),
              api_->targets());
    EXPECT_TRUE(log.contains("send sms success: {\"message\":\"Vyra. Product ID: P-1, Device ID: D-9. Device rebooted. " +
                             DATE + "\",\"recipients\":[\"+15550001\"]}"))
        << log.text();
    EXPECT_TRUE(log.contains("send email success: {\"attachments\":[],\"body\":\"Vyra. Device rebooted.\\nDate: " +
                             DATE + "\\nProduct ID: P-1\\nDevice ID: D-9\",\"subject\":\"Norvane Notification - "
                             "Device Rebooted (" + DATE + ")\"}"))
        << log.text();
}

TEST_F(AlertDispatchTest, FailedOutputsShowInTheHistoryAndNothingWaits) {
    struct Case {
        const char* name;
        std::function<void(AlertDispatchTest&)> arrange;
        const char* snmp;
        const char* sms;
        const char* email;
        std::vector<std::string> posts;
        std::vector<long> traps;
    };
    const std::vector<std::string> allPosts = {"/api/sms/outbox", "/api/smtp/outbox", "/api/smtp/outbox"};
    const Case cases[] = {
        {"trap queue missing", [](AlertDispatchTest& t) { t.removeTrapQueue(); }, "Failure", "Success", "Success",
         allPosts, {}},
        {"no enabled trap receiver", [](AlertDispatchTest&) { AlertConfig::instance().snmpTrapsWanted = false; },
         "Failure", "Success", "Success", allPosts, {}},
        // The first refused mail ends the round: the second address gets nothing.
        {"outboxes refuse", [](AlertDispatchTest& t) { t.api_->answer(200, API_REFUSED); }, "Success", "Failure",
         "Failure", {"/api/sms/outbox", "/api/smtp/outbox"}, {2}},
        {"no recipients", [](AlertDispatchTest&) { AlertConfig::instance().deviceReboot.recipients.clear(); },
         "Success", "Success", "Success", {}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AlertSettings& reboot = AlertConfig::instance().deviceReboot;
        reboot.enabled = reboot.snmp = reboot.sms = reboot.email = true;
        reboot.recipients = {{Recipient::PHONE, "+15550001"}, {Recipient::EMAIL, "a@example.com"},
                             {Recipient::EMAIL, "b@example.com"}};
        c.arrange(*this);

        ASSERT_TRUE(server_.notify(NotifyDeviceBoot()));
        const std::vector<Json::Value> lines = historyLines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.snmp, lines[0]["snmp"].asString());
        EXPECT_EQ(c.sms, lines[0]["sms"].asString());
        EXPECT_EQ(c.email, lines[0]["email"].asString());
        EXPECT_EQ(c.posts, api_->targets());
        EXPECT_EQ(c.traps, drainTraps());
    }
}

// The SMS quotes the record's payload and the alert's own settings.
TEST_F(AlertDispatchTest, SmsQuotesTheRecordAndTheAlertSettings) {
    AlertConfig& config = AlertConfig::instance();
    config.signalStrength.signalStrength = -101;
    config.signalStrength.interval = 120;
    config.pingFailure.ipAddress = "192.0.2.1";
    config.pingFailure.count = 5;

    NotifyDataUsage usage;
    usage.usageBytes = 3 * 1048576 + 5;
    usage.allowanceBytes = 100 * 1048576ULL;
    const NotifySignalStrength signal;
    NotifyPingFailure ping;
    ping.pingResult = 2;
    NotifyWanFailover failover;
    failover.previousInterface = "eth0";
    failover.currentInterface = "ppp0";
    NotifyEthernetTraffic traffic;
    traffic.periodStart = static_cast<int32_t>(WALL_TIME - 86400);
    traffic.periodEnd = static_cast<int32_t>(WALL_TIME);
    traffic.receivedBytes[0] = 70;  // the report names eth0 only
    traffic.sentBytes[0] = 80;
    traffic.receivedBytes[1] = 9;
    NotifyCellularTraffic cellular;
    cellular.periodStart = cellular.periodEnd = static_cast<int32_t>(WALL_TIME);
    cellular.receivedBytes = 1;
    cellular.sentBytes = 2;

    const std::pair<const Notify*, std::string> cases[] = {
        {&usage, "Data usage limit exceeded. 3Mb of 100Mb is used. " + DATE},
        {&signal, "Signal strength is below -101dBm for more than 120s. " + DATE},
        {&ping, "Ping Failure. Ping 192.0.2.1: Transmitted (5) Received (2) " + DATE},
        {&failover, "WAN failover. WAN Transport changed from Ethernet to Cellular. " + DATE},
        {&traffic, "Ethernet Traffic, bytes: RX/TX 70/80. 2026-12-13 20:05 - " + DATE},
        {&cellular, "Cellular Traffic, bytes: RX/TX 1/2. " + DATE + " - " + DATE},
    };
    const std::vector<Recipient> phone = {{Recipient::PHONE, "+15550003"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        LogCapture log;
        ASSERT_TRUE(server_.sendSms(*c.first, phone));
        EXPECT_TRUE(log.contains("send sms success: {\"message\":\"Vyra. Product ID: P-1, Device ID: D-9. " + c.second +
                                 "\",\"recipients\":[\"+15550003\"]}"))
            << log.text();
    }
}

TEST_F(AlertDispatchTest, DisabledAlertIsHandledWithoutAnyOutput) {
    AlertSettings& reboot = AlertConfig::instance().deviceReboot;
    reboot.snmp = reboot.sms = reboot.email = true;
    reboot.recipients = {{Recipient::PHONE, "+15550001"}};

    EXPECT_TRUE(server_.notify(NotifyDeviceBoot()));
    EXPECT_EQ("", NRV::Testing::readBoardFile(AlertHistory::FILE_PATH));
    EXPECT_TRUE(api_->targets().empty());
    EXPECT_TRUE(drainTraps().empty());
}

TEST_F(AlertDispatchTest, UnsupportedRecordsAreRefusedWithoutOutput) {
    AlertConfig& config = AlertConfig::instance();
    enable(config.deviceReboot);
    // An event group that is enabled must still not catch an undescribed event.
    config.eventGroups.push_back({"Invalid", 0, {}});
    enable(config.eventGroups.back().settings);
    LogCapture log;

    const NRV::SecurityEvent event = NRV::SecurityEvent::make(NRV::SecurityEvent::USER_EVENT, 3);
    const NotifyUserEvent user(&event);
    const NotifySystemEvent system(&event);
    const Notify typeFour(4);
    EXPECT_EQ("unknown msg", server_.eventName(user));
    EXPECT_EQ("unknown msg", server_.eventName(system));
    EXPECT_EQ("unknown msg", server_.eventName(typeFour));
    EXPECT_FALSE(server_.notify(user));
    EXPECT_FALSE(server_.notify(system));
    EXPECT_FALSE(server_.notify(typeFour));
    EXPECT_FALSE(server_.notify(Notify(0)));

    EXPECT_EQ("", NRV::Testing::readBoardFile(AlertHistory::FILE_PATH));
    EXPECT_TRUE(drainTraps().empty());
    EXPECT_TRUE(log.contains("notify unknown msg")) << log.text();
    EXPECT_EQ(3u, occurrences(log.text(), "notify: unsupported message")) << log.text();
}

// A user event whose code is described, as a described build would supply it.
class DescribedUserEvent : public NotifyUserEvent {
public:
    explicit DescribedUserEvent(const void* record, std::string text) : NotifyUserEvent(record), text_(text) {}
    bool isDescribed() const override { return true; }
    EventDescriptor descriptor() const override {
        EventDescriptor descriptor;
        descriptor.severity = 1;
        descriptor.facility = 2;
        descriptor.category = 3;  // "Login"
        descriptor.ledLevel = 2;  // alarm on
        descriptor.trapNumber = 5;
        return descriptor;
    }
    int32_t eventGroupId() const override { return NotificationEventGroup::AUTHENTICATION; }
    std::string eventName() const override { return "Login failed"; }
    std::string eventText() const override { return text_; }
    bool hasSyslogLine() const override { return true; }
    bool hasSmsText() const override { return true; }

private:
    std::string text_;
};

// Plays the reader of the events socket.
class EventsSocketReader {
public:
    EventsSocketReader() {
        const std::string path = NRV::Paths::map("/var/run/events.sock");
        NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
        unlink(path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~EventsSocketReader() {
        if (fd_ >= 0) close(fd_);
    }
    bool isBound() const { return fd_ >= 0; }
    // The next datagram, "" when none is waiting.
    std::string next() {
        char buffer[4096];
        const ssize_t size = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        return size < 0 ? std::string() : std::string(buffer, static_cast<size_t>(size));
    }

private:
    int fd_ = -1;
};

TEST_F(AlertDispatchTest, DescribedEventInThePartnerEditionReachesLedSocketTrapAndGroup) {
    AlertConfig& config = AlertConfig::instance();
    config.platform = "TVK";
    config.productText = "TVK-2840.";
    config.eventGroups.push_back({"Invalid", 0, {}});
    config.eventGroups.push_back({"Authentication", NotificationEventGroup::AUTHENTICATION, {}});
    AlertSettings& group = config.eventGroups.back().settings;
    enable(group);
    group.sms = true;
    group.notifyGroup = "night";
    group.recipients = {{Recipient::PHONE, "+15550002"}};
    // The root is the whole test program's: no calls from an earlier repeat.
    NRV::Testing::removeBoardPath("/calls/gwxe-leds.log");
    NRV::Testing::installRecordingTool("/usr/bin/gwxe-leds");
    EventsSocketReader reader;
    ASSERT_TRUE(reader.isBound());
    ASSERT_TRUE(server_.openEventsSocket());
    LogCapture log;

    const NRV::SecurityEvent event = NRV::SecurityEvent::make(NRV::SecurityEvent::USER_EVENT, 3);
    ASSERT_TRUE(server_.notify(DescribedUserEvent(&event, "admin failed to log in")));
    // An overlong text is cut to the line limit. Each line gives the time it
    // is written, not the time the loop's turn began.
    clock_ += 45;
    ASSERT_TRUE(server_.notify(DescribedUserEvent(&event, std::string(2000, 'x'))));

    EXPECT_EQ("<3>Dec 14 20:05:00 Login: admin failed to log in", reader.next());
    const std::string cut = reader.next();
    EXPECT_EQ(1023u, cut.size());
    EXPECT_EQ("<3>Dec 14 20:05:45 Login: xxx", cut.substr(0, 29));
    EXPECT_EQ((std::vector<long>{5, 5}), drainTraps());
    const std::vector<Json::Value> lines = historyLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Authentication", lines[0]["eventGroup"].asString());
    EXPECT_EQ("night", lines[0]["notifyGroup"].asString());
    EXPECT_EQ("Login failed", lines[0]["message"].asString());
    EXPECT_EQ("Success", lines[0]["sms"].asString());
    EXPECT_TRUE(log.contains("\"message\":\"TVK-2840. Serial Number: D-9. Login failed: " + DATE + "\"")) << log.text();

    // The LED tool runs in the background: wait for its two calls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (NRV::Testing::countLines(NRV::Testing::recordedCalls("gwxe-leds"), "alarm-on") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ("alarm-on\nalarm-on\n", NRV::Testing::recordedCalls("gwxe-leds"));
}

TEST_F(AlertDispatchTest, EventsSocketNeedsItsReaderOnlyInThePartnerEdition) {
    EXPECT_TRUE(server_.openEventsSocket());
    EXPECT_EQ(-1, server_.eventsSocket());
    AlertConfig::instance().platform = "TVK";
    NRV::Testing::removeBoardPath("/var/run/events.sock");
    EXPECT_FALSE(server_.openEventsSocket());
    EXPECT_EQ(-1, server_.eventsSocket());
}

TEST_F(AlertDispatchTest, EventCategoryNames) {
    const std::pair<int32_t, const char*> cases[] = {{1, "Diagnostics"}, {3, "Login"},     {20, "Network"},
                                                     {32, "LinkUpDown"}, {34, "SMTPConfig"}, {0, ""},
                                                     {35, ""},          {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(c.second, eventCategoryName(c.first)) << c.first;
}

TEST_F(AlertDispatchTest, RecordDeliveredAfterTheWaitCarriesTheTimeOfItsDelivery) {
    WanFailoverAlert& failover = AlertConfig::instance().wanFailover;
    enable(failover);
    failover.sms = failover.email = true;
    failover.failoverEvent = WanFailoverAlert::ANY_CHANGE;
    failover.recipients = {{Recipient::PHONE, "+15550001"}, {Recipient::EMAIL, "ops@example.com"}};
    NRV::Testing::writeBoardFile(MonitorWanFailover::CURRENT_WAN_FILE, "eth0\n");
    MonitorWanFailover monitor(server_);
    monitor.onAlarm(0);  // learns eth0 and subscribes

    // A turn begins at 20:05:30 with no timer due and waits for the queue;
    // the failover is posted 70 s later.
    clock_ = WALL_TIME + 30;
    server_.beginPass();
    server_.fireDueTimers();
    clock_ += 70;
    NRV::SecurityEvent change = NRV::SecurityEvent::make(MonitorWanFailover::CHANGE_KIND, 0);
    char* bytes = reinterpret_cast<char*>(&change);
    std::memcpy(bytes + MonitorWanFailover::INTERFACE_OFFSET, "ppp0", 4);
    std::memcpy(bytes + MonitorWanFailover::DIRECTION_OFFSET, "up", 2);
    server_.deliver(&change);

    const std::string delivered = "2026-12-14 20:06";
    const std::vector<Json::Value> sms = posted("/api/sms/outbox");
    ASSERT_EQ(1u, sms.size());
    EXPECT_EQ("Vyra. Product ID: P-1, Device ID: D-9. WAN failover. WAN Transport changed from Ethernet to Cellular. " +
                  delivered,
              sms[0]["message"].asString());
    const std::vector<Json::Value> mails = posted("/api/smtp/outbox");
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ("Norvane Notification - WAN Failover (" + delivered + ")", mails[0]["subject"].asString());
    EXPECT_EQ("Vyra. WAN failover occurred. The WAN transport changed from Ethernet to Cellular. Current WAN: "
              "Cellular.\nDate: " + delivered + "\nProduct ID: P-1\nDevice ID: D-9",
              mails[0]["body"].asString());
    const std::vector<Json::Value> lines = historyLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(delivered, lines[0]["datetime"].asString());
    EXPECT_EQ("WAN Interface Failover", lines[0]["message"].asString());
}

TEST_F(AlertDispatchTest, MemoryMailListsTheGroupsLiveProcesses) {
    AlertSettings& resources = AlertConfig::instance().resourcesOveruse;
    resources.enabled = resources.email = true;
    resources.recipients = {{Recipient::EMAIL, "ops@example.com"}};
    NRV::Testing::writeBoardFile("/sys/fs/cgroup/memory/app/tasks", "101\n102\n999\n103\n");
    for (const char* pid : {"101", "102", "103"}) {
        NRV::Testing::writeBoardFile(std::string("/proc/") + pid + "/statm", "1000 250 10 1 0 200 0\n");
        NRV::Testing::writeBoardFile(std::string("/proc/") + pid + "/cmdline", std::string("/usr/bin/app") + '\0' + "-x");
    }
    NotifyMemResources record;
    record.message = "Memory usage of app is 5000 bytes";
    record.memoryGroup = "/sys/fs/cgroup/memory/app";
    record.maxUsageBytes = 5000;
    LogCapture log;

    // The mail as posted: the list, the peak, the date and the identity lines.
    const std::string opening =
        "Vyra. Resource Overuse - Memory usage of app is 5000 bytes\nPID\tVmSize\tVmRSS\tcmdline\n";
    const std::string closing =
        "\n\nMax memory usage: 5000 bytes\n\nDate: " + DATE + "\nProduct ID: P-1\nDevice ID: D-9";
    const std::string row = " 4000K\t1000K\t/usr/bin/app";

    ASSERT_TRUE(server_.notify(record));
    // Process 999 is gone and left out.
    std::vector<Json::Value> mails = posted("/api/smtp/outbox");
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ(opening + "\n101" + row + "\n102" + row + "\n103" + row + closing, mails[0]["body"].asString());
    EXPECT_EQ("ops@example.com", mails[0]["to"].asString());

    // A line that is no process id ends the list instead of stalling the loop.
    NRV::Testing::writeBoardFile("/sys/fs/cgroup/memory/odd/tasks", "102\nnot-a-pid\n103\n");
    record.memoryGroup = "/sys/fs/cgroup/memory/odd";
    ASSERT_TRUE(server_.notify(record));
    record.memoryGroup = "/sys/fs/cgroup/memory/gone";
    ASSERT_TRUE(server_.notify(record));
    EXPECT_TRUE(log.contains("Can't read tasks /sys/fs/cgroup/memory/gone")) << log.text();

    mails = posted("/api/smtp/outbox");
    ASSERT_EQ(3u, mails.size());
    EXPECT_EQ(opening + "\n102" + row + closing, mails[1]["body"].asString());
    EXPECT_EQ(opening + closing, mails[2]["body"].asString());
}

}  // namespace
