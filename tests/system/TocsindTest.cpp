// The alert daemon against the real apiserver behind lighttpd: settings put
// through the API, records posted on the daemon's own queue, and what comes
// out: trap requests on a private System V queue, queued SMS, mails handed
// to qmail's injector stand-in, history lines and device commands.
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "PlantedNames.h"
#include "QueuedSms.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/SecurityEvent.h"
#include "nrv/System.h"
#include "nrv/TrapRequestQueue.h"

namespace {
namespace TocsindCases {

using namespace NRV::Testing;

using TestJson::compact;

const int WAIT_MS = 20000;
const char* const HISTORY = "/var/config/tocsind/history.json";
// Where the daemon hands the ping script its result file, in a folder of its
// own; the tests write the script's result there.
const char* const PING_RESULT = "/var/run/tocsind/ping_res";
const char* const QMAIL_PROCESSES = "qmail-send\nqmail-lspawn\nqmail-rspawn\nqmail-clean\n";

// The daemon's queue and trap-request key for this test process only.
std::string queueName() { return "/tocsind-test-" + std::to_string(::getpid()); }
std::string trapKey() { return std::to_string(0x5a000000 + ::getpid() % 0x00ffffff); }

std::vector<std::string> historyLines() {
    std::vector<std::string> lines;
    const std::string text = readBoardFile(HISTORY);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string historyLine(const std::string& email, const std::string& message, const std::string& sms,
                        const std::string& snmp, const std::string& notifyGroup = "g1") {
    return R"(\{"datetime":"\d{4}-\d\d-\d\d \d\d:\d\d","email":")" + email +
           R"(","eventGroup":"","message":")" + message + R"(","notifyGroup":")" + notifyGroup + R"(","sms":")" +
           sms + R"(","snmp":")" + snmp + R"("\})";
}

// The trap-request queue as the SNMP plug-in makes it; removed at the end.
class TrapQueue {
public:
    TrapQueue() { m_id = ::msgget(std::stoi(trapKey()), IPC_CREAT | 0666); }
    ~TrapQueue() {
        if (m_id >= 0) ::msgctl(m_id, IPC_RMID, nullptr);
    }
    bool isOpen() const { return m_id >= 0; }
    // The trap numbers waiting, each checked to have an empty body.
    std::vector<long> take() {
        std::vector<long> numbers;
        struct {
            long type;
            char body[64];
        } message;
        ssize_t size;
        while ((size = ::msgrcv(m_id, &message, sizeof(message.body), 0, IPC_NOWAIT)) >= 0) {
            EXPECT_EQ(size, 0) << "a trap request carries no body";
            numbers.push_back(message.type);
        }
        return numbers;
    }

private:
    int m_id = -1;
};

class Tocsind : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value sms = shipped["sms"];
        sms["enabled"] = true;
        sms["resendLimit"] = 2;
        configuration["sms"] = sms;
        configuration["smtp"] = shipped["smtp"];
        configuration["smtp"]["enabled"] = true;
        configuration["smtp"]["sourceEmailAddress"] = "gw@example.com";
        configuration["selfDiagnostic"] = shipped["selfDiagnostic"];
        for (const char* watchdog : {"flashMemoryViolation", "securityViolation"}) {
            configuration["selfDiagnostic"][watchdog]["enabled"] = true;
            configuration["selfDiagnostic"][watchdog]["disableWans"] = true;
            configuration["selfDiagnostic"][watchdog]["disableUserFirewallRules"] = true;
        }
        configuration["alert"] = shipped["alert"];
        // A Wi-Fi client on, so that switching the WANs off restarts the
        // wireless set-up, which its stand-in records.
        configuration["system"]["capabilities"]["wifi"] = true;
        configuration["wifi"] = shipped["wifi"];
        configuration["wifi"]["client"]["enabled"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/fixtures/cellctl/imei", "353456789012345\n");
        for (const char* path : {"/var/config/sms", "/calls/qmail-inject.log", "/calls/qmail-inject.mail",
                                 "/calls/firewall.log", "/calls/wireless-conf.log", "/var/run/tocsind", "/var/run/tomoyo_events"})
            removeBoardPath(path);
        writeBoardFile(HISTORY, "");
        ::mq_unlink(queueName().c_str());
    }

    void TearDown() override {
        if (daemon) daemon->stop();
        ::mq_unlink(queueName().c_str());
        LoggedInApi::TearDown();
    }

    // Puts one alert through the API with `edits` over its stored record.
    void putAlert(const std::string& event, const std::string& edits) {
        const Json::Value alerts = send("GET", "alert/alerts").envelope["result"];
        for (Json::ArrayIndex index = 0; index < alerts.size(); ++index) {
            if (alerts[index]["event"].asString() != event) continue;
            Json::Value record = alerts[index];
            const Json::Value changes = parseJsonBody(edits);
            for (const std::string& key : changes.getMemberNames()) record[key] = changes[key];
            const ApiReply answer = send("PUT", "alert/alerts/" + std::to_string(index), compact(record));
            ASSERT_EQ(200, answer.reply.status) << event << " " << answer.reply.body;
            return;
        }
        FAIL() << "no stored alert " << event;
    }

    // Traps on, with one receiver switched off and one as given.
    void putTraps(bool receiverEnabled) {
        Json::Value snmp = send("GET", "snmp").envelope["result"];
        snmp["traps"]["enabled"] = true;
        snmp["traps"]["receivers"] = Json::Value(Json::arrayValue);
        for (bool enabled : {false, receiverEnabled}) {
            Json::Value receiver = parseJsonBody(R"({"version": "v2c", "community": "public",
                "username": "", "authProto": "", "authPass": "", "privProto": "", "privPass": ""})");
            const std::string number = std::to_string(snmp["traps"]["receivers"].size() + 1);
            receiver["label"] = "receiver " + number;
            receiver["address"] = "192.0.2." + number;
            receiver["enabled"] = enabled;
            snmp["traps"]["receivers"].append(receiver);
        }
        const ApiReply answer = send("PUT", "snmp", compact(snmp));
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }

    // The Wi-Fi client back on after a lock-down switched it off; the
    // settings alone, without the wireless set-up's restart.
    void enableWifiClient() {
        Json::Value wifi = send("GET", "wifi").envelope["result"];
        ASSERT_TRUE(wifi.isObject()) << compact(wifi);
        wifi["client"]["enabled"] = true;
        for (const char* readOnly : {"networks", "chipType", "dual_band"}) wifi.removeMember(readOnly);
        const ApiReply answer = send("PUT", "wifi", compact(wifi));
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }

    void addGroupG1() {
        const ApiReply answer = send("POST", "alert/groups",
                                     R"({"name": "g1", "phones": [{"name": "Ops", "phone": "+4915100000001"}],
                                         "emails": [{"name": "A", "email": "a@example.com"},
                                                    {"name": "B", "email": "b@example.com"}]})");
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }

    void startDaemon() {
        // Set only now: the login looks at the process list too.
        writeBoardFile("/calls/pgrep.running", QMAIL_PROCESSES);
        // A fresh output file per start, so that no earlier run's lines count.
        static int starts = 0;
        daemon = std::make_unique<Process>(
            "tocsind-" + std::to_string(++starts), std::vector<std::string>{builtProgram("tocsind/tocsind"), "-e", "-p", "100"},
            std::map<std::string, std::string>{{"TZ", "UTC"},
                                               {NRV::SecurityEventQueue::NAME_VARIABLE, queueName()},
                                               {"NRV_TRAP_REQUEST_KEY", trapKey()}});
        ASSERT_TRUE(waitFor([this] { return outputHas("alert server run") || !daemon->isRunning(); }, WAIT_MS));
        ASSERT_TRUE(daemon->isRunning()) << daemon->output();
    }

    bool outputHas(const std::string& text) { return daemon->output().find(text) != std::string::npos; }

    // Posts a record of `kind` with `text` from byte 4 on.
    void post(int32_t kind, const std::string& text = "") {
        unsigned char record[392] = {};
        std::memcpy(record, &kind, sizeof(kind));
        std::memcpy(record + 4, text.data(), std::min<std::size_t>(text.size(), 300));
        const mqd_t queue = ::mq_open(queueName().c_str(), O_WRONLY);
        ASSERT_NE(queue, (mqd_t)-1);
        ASSERT_EQ(0, ::mq_send(queue, reinterpret_cast<const char*>(record), sizeof(record), 0));
        ::mq_close(queue);
    }

    // Callers wrap this in ASSERT_NO_FATAL_FAILURE before they index the
    // lines: a wait that gives up leaves fewer.
    void waitForHistoryLines(std::size_t count) {
        ASSERT_TRUE(waitFor([count] { return historyLines().size() >= count; }, WAIT_MS))
            << readBoardFile(HISTORY) << daemon->output();
    }

    std::unique_ptr<Process> daemon;
};

TEST_F(Tocsind, DeviceRebootGoesOutAsTrapSmsMailsAndHistoryLine) {
    TrapQueue traps;
    ASSERT_TRUE(traps.isOpen());
    putTraps(true);
    addGroupG1();
    putAlert("Device Reboot", R"({"enabled": true, "snmp": true, "sms": true, "email": true, "notifyGroup": "g1"})");
    startDaemon();
    post(1);
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(1));

    EXPECT_TRUE(std::regex_match(historyLines()[0], std::regex(historyLine("Success", "Device Reboots", "Success",
                                                                            "Success"))))
        << historyLines()[0] << compact(send("GET", "snmp").envelope) << daemon->output();
    EXPECT_EQ(traps.take(), std::vector<long>{2});

    const Json::Value system = send("GET", "system").envelope["result"];
    const std::vector<Json::Value> queued = queuedSms();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["recipient"].asString(), "+4915100000001");
    const std::string identity = "Product ID: " + system["productId"].asString() +
                                 ", Device ID: " + system["deviceId"].asString() + ". Device rebooted. ";
    EXPECT_NE(queued[0]["message"].asString().find(identity), std::string::npos) << queued[0]["message"];

    const std::string mails = readBoardFile("/calls/qmail-inject.mail");
    EXPECT_EQ(countLines(recordedCalls("qmail-inject"), "-f gw@example.com"), 2u) << recordedCalls("qmail-inject");
    EXPECT_NE(mails.find("To: a@example.com\n"), std::string::npos) << mails;
    EXPECT_NE(mails.find("To: b@example.com\n"), std::string::npos) << mails;
}

TEST_F(Tocsind, TrapFailuresAndDisabledAlerts) {
    putTraps(true);
    addGroupG1();
    putAlert("Device Reboot", R"({"enabled": true, "snmp": true, "notifyGroup": "g1"})");
    // No trap queue: the request fails at once.
    startDaemon();
    post(1);
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(1));
    EXPECT_TRUE(std::regex_match(historyLines()[0],
                                 std::regex(historyLine("Disabled", "Device Reboots", "Disabled", "Failure"))))
        << historyLines()[0];
    daemon->stop();

    // Every receiver off: a failure without a request.
    putTraps(false);
    TrapQueue traps;
    startDaemon();
    post(1);
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(2));
    EXPECT_TRUE(std::regex_match(historyLines()[1],
                                 std::regex(historyLine("Disabled", "Device Reboots", "Disabled", "Failure"))));
    EXPECT_TRUE(traps.take().empty());
    daemon->stop();

    // The alert off: nothing at all.
    putAlert("Device Reboot", R"({"enabled": false})");
    startDaemon();
    post(1);
    ASSERT_TRUE(waitFor([this] { return outputHas("msg '1' received"); }, WAIT_MS)) << daemon->output();
    EXPECT_EQ(historyLines().size(), 2u);
    EXPECT_TRUE(traps.take().empty());
}

TEST_F(Tocsind, UserEventsFlashAndSecurityViolationsAndPingResults) {
    addGroupG1();
    putAlert("Flash Memory Violation", R"({"enabled": true, "notifyGroup": "g1"})");
    putAlert("Security Violation", R"({"enabled": true, "notifyGroup": "g1"})");
    putAlert("Ping Failure", R"({"enabled": true, "notifyGroup": "g1", "ipAddress": "192.0.2.9", "count": 5,
                                 "failThreshold": 3, "pingInterval": 60})");
    startDaemon();

    post(16, "bootloader partition written");
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(1));
    EXPECT_TRUE(std::regex_match(historyLines()[0],
                                 std::regex(historyLine("Disabled", "Flash Memory Violation", "Disabled", "Disabled"))))
        << historyLines()[0];
    // Both lock-down commands: the WANs (the Wi-Fi client's restart) and
    // the user's firewall rules (the firewall's reload).
    EXPECT_TRUE(waitFor([] { return recordedCalls("wireless-conf") == "restart\n"; }, WAIT_MS))
        << recordedCalls("wireless-conf");
    EXPECT_TRUE(waitFor([] { return recordedCalls("firewall") == "--init\n"; }, WAIT_MS)) << recordedCalls("firewall");
    ASSERT_NO_FATAL_FAILURE(enableWifiClient());

    // Two lines into the security module's pipe once the daemon has made it.
    // Held open for reading and writing, so that the lines wait in the pipe
    // for the daemon's next look and it never sees the writer gone.
    const std::string pipe = mapIntoRoot("/var/run/tomoyo_events");
    ASSERT_TRUE(waitFor([&] { return NRV::System::fileExists(pipe); }, WAIT_MS)) << daemon->output();
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    struct stat status;
    ASSERT_EQ(0, ::fstat(writer, &status));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string lines = "<kernel> /usr/sbin/sshd\nfile read /etc/shadow\n";
    ASSERT_EQ(static_cast<ssize_t>(lines.size()), ::write(writer, lines.data(), lines.size()));
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(2));
    ::close(writer);
    EXPECT_TRUE(std::regex_match(historyLines()[1],
                                 std::regex(historyLine("Disabled", "Security Violation", "Disabled", "Disabled"))));
    EXPECT_TRUE(waitFor([this] { return outputHas("Tomoyo security violation: app:/usr/sbin/sshd"); }, WAIT_MS))
        << daemon->output();
    EXPECT_TRUE(waitFor([] { return recordedCalls("wireless-conf") == "restart\nrestart\n"; }, WAIT_MS))
        << recordedCalls("wireless-conf");
    EXPECT_TRUE(waitFor([] { return recordedCalls("firewall") == "--init\n--init\n"; }, WAIT_MS))
        << recordedCalls("firewall");

    // 2 of 5 answered with a threshold of 3 fails; 3 of 5 does not.
    writeBoardFile(PING_RESULT, "2\n");
    post(8);
    ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(3));
    EXPECT_TRUE(std::regex_match(historyLines()[2],
                                 std::regex(historyLine("Disabled", "Ping Failure", "Disabled", "Disabled"))));
    EXPECT_TRUE(waitFor([] { return readBoardFile(PING_RESULT).empty(); }, WAIT_MS));
    EXPECT_FALSE(NRV::System::fileExists(mapIntoRoot(PING_RESULT)));
    writeBoardFile(PING_RESULT, "3\n");
    post(8);
    ASSERT_TRUE(waitFor([] { return !NRV::System::fileExists(mapIntoRoot(PING_RESULT)); }, WAIT_MS));
    EXPECT_EQ(historyLines().size(), 3u);
    EXPECT_FALSE(outputHas("Failed to disable"));
}

// The result file once lay at a fixed name in /var/tmp, where any account
// could plant a link for the script to write through or a count of its own.
// Whatever lies at that name now, the count comes from the daemon's folder
// and what was planted stays as it was.
TEST_F(Tocsind, PingResultsComeFromTheDaemonsOwnFolderWhateverIsPlantedAtTheOldName) {
    addGroupG1();
    putAlert("Ping Failure", R"({"enabled": true, "notifyGroup": "g1", "ipAddress": "192.0.2.9", "count": 5,
                                 "failThreshold": 3, "pingInterval": 60})");
    startDaemon();

    std::size_t lines = 0;
    for (PlantedName::Kind kind : {PlantedName::LINK_TO_FILE, PlantedName::LINK_TO_FOLDER,
                                   PlantedName::FOREIGN_FILE, PlantedName::FOREIGN_FOLDER}) {
        SCOPED_TRACE(PlantedName::describe(kind));
        const PlantedName planted("/var/tmp/ping_res", kind);
        // 2 of 5 answered with a threshold of 3: a failure.
        writeBoardFile(PING_RESULT, "2\n");
        post(8);
        ASSERT_NO_FATAL_FAILURE(waitForHistoryLines(++lines));
        EXPECT_TRUE(std::regex_match(historyLines().back(),
                                     std::regex(historyLine("Disabled", "Ping Failure", "Disabled", "Disabled"))))
            << historyLines().back();
        EXPECT_TRUE(waitFor([] { return !NRV::System::fileExists(mapIntoRoot(PING_RESULT)); }, WAIT_MS));
        EXPECT_TRUE(planted.isUntouched());
    }
    EXPECT_EQ(historyLines().size(), lines);
    // The daemon made that folder for itself, closed to every other account.
    struct stat folder;
    ASSERT_EQ(0, ::lstat(mapIntoRoot("/var/run/tocsind").c_str(), &folder));
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

// The reader of the events socket, which the partner edition connects to
// at start-up and so must be bound first.
class EventsReader {
public:
    EventsReader() {
        const std::string path = mapIntoRoot("/var/run/events.sock");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }
    ~EventsReader() {
        if (m_socket >= 0) ::close(m_socket);
    }
    EventsReader(const EventsReader&) = delete;
    EventsReader& operator=(const EventsReader&) = delete;
    bool isBound() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

// The partner edition, as the platform file names it.
class TocsindPartner : public Tocsind {
protected:
    void prepareRoot() override {
        Tocsind::prepareRoot();
        if (HasFatalFailure()) return;
        writeBoardFile("/etc/platform", "TVK\n");
    }
};

// A user event that names no known event group has no settings to go by.
TEST_F(TocsindPartner, UserEventWithoutEventGroupIsUnsupported) {
    EventsReader reader;
    ASSERT_TRUE(reader.isBound());
    ASSERT_EQ(send("GET", "system").envelope["result"]["platform"].asString(), "TVK");
    startDaemon();
    post(17, "user admin changed a setting");
    ASSERT_TRUE(waitFor([this] { return outputHas("notify: unsupported message"); }, WAIT_MS)) << daemon->output();
    // The warning comes where the line would be written: none follows it.
    EXPECT_TRUE(historyLines().empty()) << readBoardFile(HISTORY);
}

// Without the API the daemon cannot learn its settings and ends at once.
TEST(TocsindStart, ApiDownEndsWithStatus1) {
    removeBoardPath("/var/run/api/http.sock");
    Process daemon("tocsind-no-api", {builtProgram("tocsind/tocsind"), "-e", "-p", "100"},
                   {{NRV::SecurityEventQueue::NAME_VARIABLE, queueName()}});
    ASSERT_TRUE(waitFor([&] { return !daemon.isRunning(); }, WAIT_MS));
    EXPECT_EQ(daemon.stop(), 1);
    const std::string output = daemon.output();
    EXPECT_NE(output.find("get system info failed"), std::string::npos) << output;
    EXPECT_NE(output.find("get config failed"), std::string::npos) << output;
}

TEST(TocsindStart, CommandLineRefusals) {
    const struct {
        std::vector<std::string> arguments;
        const char* text;
    } cases[] = {
        {{"-p", "101"}, "print level out of range [0-100]\n"},
        {{"-p", "-1"}, "print level out of range [0-100]\n"},
        {{"-x"}, "Usage: tocsind [param]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {builtProgram("tocsind/tocsind")};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        Process daemon("tocsind-options", argv);
        ASSERT_TRUE(waitFor([&] { return !daemon.isRunning(); }, WAIT_MS));
        EXPECT_EQ(daemon.stop(), 1);
        const std::string output = daemon.output();
        EXPECT_EQ(output.compare(0, std::strlen(c.text), c.text), 0) << output;
        removeBoardPath("/var/log/tocsind-options.out");
    }
}

}  // namespace TocsindCases
}  // namespace
