// The SNMP agent with the router plug-in sends the traps the alert daemon
// asks for: real snmpd, the plug-in, and a real snmptrapd that records them.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include <nrv/Paths.h>
#include <nrv/SecurityEvent.h>
#include <nrv/System.h>
#include <nrv/Text.h>
#include <nrv/TrapRequestQueue.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

namespace {
namespace SnmpTrapCases {

using namespace NRV;
using namespace NRV::Testing;

const int WAIT_MS = 15000;

// snmptrapd on a free loopback port, printing numeric identifiers. The log
// file is shared by every snmptrapd of the test program's root: only what
// this one has printed counts.
class TrapReceiver {
public:
    // Runs snmptrapd in the foreground (-f), logging to stdout (-Lo) with numeric OIDs (-On). -C
    // stops it reading default configuration files, so only the written -c file counts, and that
    // file turns authorization off so the "public" traps are logged. Returns false if the version
    // banner doesn't appear within WAIT_MS.
    bool start() {
        m_port = freePort(true);
        writeBoardFile("/etc/snmp/snmptrapd.conf", "disableAuthorization yes\n");
        // SNMP_PERSISTENT_DIR keeps snmptrapd's persistent files inside the mapped root. The empty
        // MIBS loads no extra MIB modules, which fits count() matching numeric OIDs only.
        const std::string persistent = Paths::map("/var/lib/snmptrapd");
        Paths::makeDirectories(persistent);
        m_process.reset(new Process("snmptrapd",
                                    {"snmptrapd", "-f", "-Lo", "-On", "-C", "-c",
                                     Paths::map("/etc/snmp/snmptrapd.conf"), "udp:127.0.0.1:" + std::to_string(m_port)},
                                    {{"SNMP_PERSISTENT_DIR", persistent}, {"MIBS", ""}}));
        return waitFor([this] { return m_process->outputSinceStart().find("NET-SNMP version") != std::string::npos; },
                       WAIT_MS);
    }
    int port() const { return m_port; }
    // How many traps of notification .35.0.<event> were received.
    std::size_t count(long event) const {
        // Every dot is escaped, and the negative lookahead stops a shorter event from matching a
        // longer one. For example, count(1) on a log holding only ".35.0.12" returns 0, and
        // count(2) does not see ".35.0.2" inside ".35.0.27".
        const std::regex notification("OID: \\.1\\.3\\.6\\.1\\.4\\.1\\.59317\\.15\\.35\\.0\\." + std::to_string(event) +
                                      "(?![0-9])");
        const std::string text = m_process->outputSinceStart();
        // Counts non-overlapping matches, so each printed notification line counts once.
        return std::distance(std::sregex_iterator(text.begin(), text.end(), notification), std::sregex_iterator());
    }

private:
    int m_port = 0;
    std::unique_ptr<Process> m_process;
};

class SnmpTrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A queue key of this test's own, so that the machine's agent is
        // never met.
        m_key = static_cast<key_t>(0x5F000000 | (getpid() & 0xFFFFFF));
        // Must be set before startAgent launches snmpd, which reads the key from the inherited
        // environment.
        setenv(TrapRequestQueue::KEY_VARIABLE, std::to_string(m_key).c_str(), 1);
        const std::string socket = Paths::map("/var/run/api/http.sock");
        Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
        m_api.reset(new UnixSocketStandIn(socket));
        ASSERT_TRUE(m_traps.start());
    }
    // snmpd is stopped first, so nothing is using the queue when IPC_RMID deletes it. msgget with
    // flags 0 only looks the key up; a negative result means no queue was created, and there is
    // nothing to remove.
    void TearDown() override {
        m_snmpd.reset();
        const int queue = msgget(m_key, 0);
        if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
        unsetenv(TrapRequestQueue::KEY_VARIABLE);
    }

    void startAgent(bool trapsEnabled) {
        // The snmp settings the plug-in is given. Only traps.enabled differs between the tests,
        // and the first test checks that the request asked for fields=snmp.
        m_api->answer(200, std::string(R"({"code": 200, "result": {"snmp": {"traps": {"enabled": )") +
                               (trapsEnabled ? "true" : "false") + "}}}}");
        m_snmpd.reset(new SnmpdRig);
        // dlmod loads the built plug-in into snmpd. trap2sink sends SNMPv2c traps with community
        // "public" to this test's receiver port.
        ASSERT_TRUE(m_snmpd->start("dlmod gwxsnmpext " + builtProgram("gwxsnmpext/gwxsnmpext.so") + "\n" + "trap2sink 127.0.0.1:" +
                                   std::to_string(m_traps.port()) + " public\n"));
        // The queue only appears once the plug-in is running, so its existence marks the agent as
        // ready. On timeout, snmpd's output is printed.
        ASSERT_TRUE(waitFor([this] { return msgget(m_key, 0) >= 0; }, WAIT_MS)) << m_snmpd->output();
        m_queue = msgget(m_key, 0);
    }

    void post(long event) {
        // A System V message must start with a long type. The event travels as that type with a
        // zero-length body, and the one-byte array only gives the struct its body member. msgsnd
        // rejects a type below 1, so event 0 cannot be posted. IPC_NOWAIT makes a full queue fail
        // the assertion instead of blocking.
        struct {
            long type;
            char body[1];
        } message{event, {0}};
        ASSERT_EQ(0, msgsnd(m_queue, &message, 0, IPC_NOWAIT));
    }

    std::size_t queued() const {
        msqid_ds status{};
        // msg_qnum is the count of messages not yet read. The 999 returned on a failed IPC_STAT
        // makes any "== 0" check fail rather than pass.
        return msgctl(m_queue, IPC_STAT, &status) == 0 ? status.msg_qnum : 999;
    }

    key_t m_key = 0;
    int m_queue = -1;
    std::unique_ptr<UnixSocketStandIn> m_api;
    TrapReceiver m_traps;
    std::unique_ptr<SnmpdRig> m_snmpd;
};

// Of the four events posted, 2, 7 and 12 must leave as one notification each. Event 13 must send
// nothing and be logged as unhandled, and all four must be gone from the queue.
TEST_F(SnmpTrapTest, EveryQueuedRequestLeavesAsItsNotification) {
    startAgent(true);
    post(2);
    post(7);
    post(13);
    post(12);
    ASSERT_TRUE(waitFor([this] { return m_traps.count(2) == 1 && m_traps.count(7) == 1 && m_traps.count(12) == 1; },
                        WAIT_MS))
        << m_snmpd->output();
    EXPECT_EQ(0u, queued());
    EXPECT_EQ(0u, m_traps.count(13));
    EXPECT_NE(std::string::npos, m_snmpd->output().find("unhandled notification [13]."));
    EXPECT_NE(std::string::npos, m_snmpd->output().find("nrv_msg_receiver: event [7] received"));
    EXPECT_NE(std::string::npos, m_api->targets().front().find("/api?fields=snmp"));

    // The queue is there for the agent's and the alert daemon's user and
    // group only.
    std::string listing;
    ASSERT_EQ(0, System::execute("ipcs", {"-q"}, listing));
    // The key as ipcs -q prints it: 0x and eight hex digits. The pattern then skips the msqid and
    // owner columns and requires perms 660, which is read and write for owner and group.
    const std::string keyText = "0x" + Text::formatHex(static_cast<uint32_t>(m_key), 8);
    const std::regex line(keyText + "\\s+\\d+\\s+\\S+\\s+660\\s");
    EXPECT_TRUE(std::regex_search(listing, line)) << listing;
}

TEST_F(SnmpTrapTest, DisabledTrapsConsumeRequestsAndSendNothing) {
    startAgent(false);
    post(7);
    // The queue is drained first and the log line awaited second, which shows the request was read
    // and dropped rather than left pending.
    ASSERT_TRUE(waitFor([this] { return queued() == 0; }, WAIT_MS));
    ASSERT_TRUE(waitFor(
        [this] {
            return m_snmpd->output().find("app: SNMP traps are disabled in the configuration. Ignoring event.") !=
                   std::string::npos;
        },
        WAIT_MS))
        << m_snmpd->output();
    EXPECT_EQ(0u, m_traps.count(7));
}

// Path under the mapped root. prepareRoot empties it, and the test takes its first newline as the
// first written entry.
const char* const HISTORY = "/var/config/tocsind/history.json";

// The whole way of an alert: the alert daemon, with its settings from the
// real API, asks for a trap; the agent with the plug-in sends it.
class SnmpTrapsFromAlertDaemon : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // Stops here when the base setup already failed fatally, so the root is not edited on top
        // of a broken one.
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        // Copies the default alert section into the stored configuration, so records such as
        // "Device Reboot" exist for enableRebootTrap to edit.
        configuration["alert"] = parseJsonBody(readBoardFile("/etc/db_default.json"))["alert"];
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile(HISTORY, "");
        // The daemon's queue and the trap-request key of this test only;
        // snmpd takes the key from this process's environment.
        m_queueName = "/tocsind-snmp-test-" + std::to_string(getpid());
        // The top byte differs from SnmpTrapTest's 0x5F, and the low 24 bits again come from the
        // pid.
        m_key = static_cast<key_t>(0x5E000000 | (getpid() & 0xFFFFFF));
        setenv(TrapRequestQueue::KEY_VARIABLE, std::to_string(m_key).c_str(), 1);
        // Clears a POSIX queue left by an earlier run with the same name. A failure because none
        // exists is ignored.
        mq_unlink(m_queueName.c_str());
    }

    // Stops the producers before removing their queues: tocsind first, then snmpd, then both
    // queues and the variable. The base teardown runs last.
    void TearDown() override {
        if (m_daemon) m_daemon->stop();
        m_snmpd.reset();
        mq_unlink(m_queueName.c_str());
        const int queue = msgget(m_key, 0);
        if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
        unsetenv(TrapRequestQueue::KEY_VARIABLE);
        LoggedInApi::TearDown();
    }

    // Fails the current step with the method, path and reply body when the API does not answer
    // 200. Callers then rely on HasFatalFailure.
    void change(const std::string& method, const std::string& path, const std::string& body) {
        const ApiReply answer = send(method, path, body);
        ASSERT_EQ(200, answer.reply.status) << method << " " << path << ": " << answer.reply.body;
    }

    // Traps on with one receiver, and the reboot alert sent as a trap only.
    void enableRebootTrap() {
        Json::Value snmp = send("GET", "snmp").envelope["result"];
        snmp["traps"]["enabled"] = true;
        snmp["traps"]["receivers"] = TestJson::parseJson(R"([{"label": "receiver 1", "address": "192.0.2.1",
            "enabled": true, "version": "v2c", "community": "public", "username": "", "authProto": "",
            "authPass": "", "privProto": "", "privPass": ""}])");
        change("PUT", "snmp", TestJson::compact(snmp));
        // The group must exist before an alert can name it in notifyGroup.
        change("POST", "alert/groups", R"({"name": "g1", "phones": [], "emails": []})");
        const Json::Value alerts = send("GET", "alert/alerts").envelope["result"];
        // Each record is addressed in the PUT path by its position in the GET list. The loop
        // returns after the first "Device Reboot", and falls through to FAIL when there is none.
        for (Json::ArrayIndex index = 0; index < alerts.size(); ++index) {
            if (alerts[index]["event"].asString() != "Device Reboot") continue;
            Json::Value record = alerts[index];
            record["enabled"] = true;
            record["snmp"] = true;
            record["sms"] = false;
            record["email"] = false;
            record["notifyGroup"] = "g1";
            change("PUT", "alert/alerts/" + std::to_string(index), TestJson::compact(record));
            return;
        }
        FAIL() << "no stored alert Device Reboot";
    }

    // Unlike SnmpTrapTest, the receiver starts here, after the API is configured. No queue id is
    // kept, because tocsind posts the requests.
    void startAgent() {
        ASSERT_TRUE(m_traps.start());
        m_snmpd.reset(new SnmpdRig);
        ASSERT_TRUE(m_snmpd->start("dlmod gwxsnmpext " + builtProgram("gwxsnmpext/gwxsnmpext.so") + "\n" +
                                   "trap2sink 127.0.0.1:" + std::to_string(m_traps.port()) + " public\n"));
        ASSERT_TRUE(waitFor([this] { return msgget(m_key, 0) >= 0; }, WAIT_MS)) << m_snmpd->output();
    }

    void startDaemon() {
        // The environment gives the daemon this test's POSIX queue name and trap key, so it uses
        // the same queues as the test and snmpd.
        m_daemon.reset(new Process("tocsind", {builtProgram("tocsind/tocsind"), "-e", "-p", "100"},
                                   {{"TZ", "UTC"},
                                    {SecurityEventQueue::NAME_VARIABLE, m_queueName},
                                    {TrapRequestQueue::KEY_VARIABLE, std::to_string(m_key)}}));
        ASSERT_TRUE(waitFor(
            [this] {
                // Stops waiting early if the daemon exits, so the next assertion can report its
                // output right away.
                return m_daemon->outputSinceStart().find("alert server run") != std::string::npos ||
                       !m_daemon->isRunning();
            },
            WAIT_MS));
        ASSERT_TRUE(m_daemon->isRunning()) << m_daemon->outputSinceStart();
    }

    // A record of `kind` on the daemon's queue.
    void post(int32_t kind) {
        // A zeroed 392-byte record whose first four bytes hold kind in host byte order. mq_send
        // fails with EMSGSIZE if this is larger than the queue's message size. mq_open without
        // O_CREAT needs the daemon to have created the queue already.
        unsigned char record[392] = {};
        std::memcpy(record, &kind, sizeof(kind));
        const mqd_t queue = mq_open(m_queueName.c_str(), O_WRONLY);
        ASSERT_NE(queue, (mqd_t)-1);
        ASSERT_EQ(0, mq_send(queue, reinterpret_cast<const char*>(record), sizeof(record), 0));
        mq_close(queue);
    }

    std::string m_queueName;
    key_t m_key = 0;
    TrapReceiver m_traps;
    std::unique_ptr<SnmpdRig> m_snmpd;
    std::unique_ptr<Process> m_daemon;
};

// A record of kind 1 must come out as notification .35.0.2 exactly once. The history must then
// show the reboot message with snmp "Success".
TEST_F(SnmpTrapsFromAlertDaemon, ARebootRecordLeavesAsTrapTwoAndIsASuccessInTheHistory) {
    enableRebootTrap();
    if (HasFatalFailure()) return;
    startAgent();
    if (HasFatalFailure()) return;
    startDaemon();
    if (HasFatalFailure()) return;
    post(1);
    ASSERT_TRUE(waitFor([this] { return m_traps.count(2) == 1; }, WAIT_MS))
        << m_snmpd->output() << m_daemon->outputSinceStart();
    ASSERT_TRUE(waitFor([] { return readBoardFile(HISTORY).find('\n') != std::string::npos; }, WAIT_MS))
        << m_daemon->outputSinceStart();
    const std::string history = readBoardFile(HISTORY);
    EXPECT_NE(std::string::npos, history.find(R"("message":"Device Reboots")")) << history;
    EXPECT_NE(std::string::npos, history.find(R"("snmp":"Success")")) << history;
}

}  // namespace SnmpTrapCases
}  // namespace
