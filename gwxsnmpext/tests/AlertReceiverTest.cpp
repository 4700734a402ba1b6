/*
 * Tests the System V message queue that carries alert events into the plug-in, the dispatch of
 * those events to the registered MIBs, and the reading of the trap switch from the local API. Each
 * queue test first points the queue key at a per-process value through PrivateQueueKey, so
 * MsgReceiver::init creates a queue that no other run shares. post then writes raw messages into
 * that queue. pollAlerts delivers nothing until registerDispatcher has been called. The dispatcher
 * here is a captureless lambda, so it records into a static vector rather than a capture.
 */
#include <sys/ipc.h>
#include <sys/msg.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nrv/TrapRequestQueue.h>

#include "NrvApp.h"
#include "NrvRouterMib.h"
#include "PluginTestSupport.h"

using namespace gwxsnmp;
using namespace gwxsnmp::testing;

namespace {

// A queue of this test process's own, removed at the end.
class PrivateQueueKey {
public:
    PrivateQueueKey() {
        // Keeps the low 24 bits of the process id under a fixed high byte, so concurrent test
        // processes get different keys.
        const key_t key = static_cast<key_t>(0x5E000000 | (getpid() & 0xFFFFFF));
        setenv(NRV::TrapRequestQueue::KEY_VARIABLE, std::to_string(key).c_str(), 1);
    }
    ~PrivateQueueKey() {
        // The queue is looked up through TrapRequestQueue::key() while the variable is still set,
        // which is why the variable is unset only after the queue is removed.
        const int id = msgget(NRV::TrapRequestQueue::key(), 0);
        if (id >= 0) msgctl(id, IPC_RMID, nullptr);
        unsetenv(NRV::TrapRequestQueue::KEY_VARIABLE);
    }
};

// Sends one message of type event. Up to 16 body bytes are copied without a terminator, and the
// sent length is body.size(), so the default empty body sends a type-only message. IPC_NOWAIT
// makes a full queue fail the assertion instead of blocking the test.
void post(int queue, long event, const std::string& body = "") {
    struct {
        long type;
        char body[16];
    } message{};
    message.type = event;
    body.copy(message.body, sizeof message.body);
    ASSERT_EQ(0, msgsnd(queue, &message, body.size(), IPC_NOWAIT));
}

// Function-local static so the captureless dispatcher lambda below can reach it; the test clears
// it before use.
std::vector<long>& dispatched() {
    static std::vector<long> events;
    return events;
}

class RecordingMib : public NrvMib {
public:
    bool init() override { return true; }
    void onAlert(long event) override { events.push_back(event); }
    std::vector<long> events;
};

}  // namespace

TEST(AlertReceiver, CreatesTheQueueForOwnerAndGroupAndDrainsItInOrder) {
    PrivateQueueKey key;
    MsgReceiver receiver;
    ASSERT_TRUE(receiver.init());
    EXPECT_FALSE(receiver.init()) << "a second open is refused";
    msqid_ds status{};
    ASSERT_EQ(0, msgctl(receiver.queueId(), IPC_STAT, &status));
    // Only the permission bits are compared: 0660 gives read and write to owner and group and
    // nothing to others.
    EXPECT_EQ(0660u, status.msg_perm.mode & 0777u);

    // Nothing is read before a dispatcher is there.
    post(receiver.queueId(), 2);
    // No dispatcher is registered yet, so event 2 must stay queued and be the first one delivered
    // later.
    receiver.pollAlerts();
    post(receiver.queueId(), 7, "ignored body");
    post(receiver.queueId(), 12);

    PluginLog log;
    dispatched().clear();
    receiver.registerDispatcher([](long event, void*) { dispatched().push_back(event); }, nullptr);
    // One poll drains every waiting message, in the order the messages were sent.
    receiver.pollAlerts();
    EXPECT_EQ((std::vector<long>{2, 7, 12}), dispatched());
    EXPECT_TRUE(log.has(LOG_DEBUG, "nrv_msg_receiver: event [7] received"));

    // An empty queue is one silent attempt.
    const std::size_t linesBefore = PluginLog::lines().size();
    receiver.pollAlerts();
    EXPECT_EQ(linesBefore, PluginLog::lines().size());
    EXPECT_EQ(3u, dispatched().size());
}

TEST(AlertReceiver, ARemovedQueueIsOneWarningPerTick) {
    PrivateQueueKey key;
    MsgReceiver receiver;
    ASSERT_TRUE(receiver.init());
    receiver.registerDispatcher([](long, void*) {}, nullptr);
    // Removes the queue out from under the receiver, so its next receive fails.
    ASSERT_EQ(0, msgctl(receiver.queueId(), IPC_RMID, nullptr));
    PluginLog log;
    receiver.pollAlerts();
    // Exactly one line, so a failed receive ends this poll instead of being retried within the
    // same call.
    ASSERT_EQ(1u, PluginLog::lines().size());
    EXPECT_EQ(LOG_WARNING, PluginLog::lines()[0].priority);
    EXPECT_EQ(0u, PluginLog::lines()[0].text.find("failed to pull from message queue [errno=")) << PluginLog::lines()[0].text;
}

TEST(AlertDispatch, DisabledTrapsDropEventsAndUnknownEventsAreLogged) {
    App app;
    RecordingMib mib;
    app.mibs().push_back(&mib);
    PluginLog log;
    // A default App has traps disabled, so the event never reaches the registered MIB and is only
    // logged.
    App::dispatchAlert(7, &app);
    EXPECT_TRUE(mib.events.empty());
    EXPECT_TRUE(log.has(LOG_DEBUG, "app: SNMP traps are disabled in the configuration. Ignoring event."));
    // A null context, and a timer tick with none, carry no expectation: these calls need only
    // return.
    App::dispatchAlert(7, nullptr);
    App::onTimer(0, nullptr);

    NrvRouterMib router;
    // Events 13 and 0 are both outside what the router MIB handles, and each one gets its own
    // warning.
    router.onAlert(13);
    router.onAlert(0);
    EXPECT_TRUE(log.has(LOG_WARNING, "unhandled notification [13].\n"));
    EXPECT_TRUE(log.has(LOG_WARNING, "unhandled notification [0].\n"));
}

TEST(TrapsSetting, ReadFromTheApi) {
    StandInApi api;
    // Uptime is given in hundredths of a second, here 100 s.
    FakeUptime uptime(100 * 100);
    const struct {
        const char* body;
        bool read;
        bool enabled;
    } cases[] = {
        {R"({"code": 200, "result": {"snmp": {"traps": {"enabled": true}}}})", true, true},
        {R"({"code": 200, "result": {"snmp": {"traps": {"enabled": false}}}})", true, false},
        {R"({"code": 200, "result": {"snmp": {}}})", true, false},
        {R"({"code": 200, "result": {"snmp": {"traps": {"enabled": "yes"}}}})", false, false},
        {R"({"code": 200, "result": {"snmp": "off"}})", false, false},
        {R"({"code": 401, "result": null})", false, false},
    };
    // Read() succeeds on a code-200 answer whose snmp member is an object and whose traps.enabled
    // is a bool or absent; absent reads as disabled. A non-bool flag, a non-object snmp or a
    // non-200 code makes Read() fail and leaves traps disabled.
    for (const auto& c : cases) {
        PluginLog log;
        api.answer(c.body);
        NrvTrapsConfig setting;
        EXPECT_EQ(c.read, setting.Read()) << c.body;
        EXPECT_EQ(c.enabled, setting.isTrapsEnabled()) << c.body;
    }
    // The setting queries only the snmp field.
    EXPECT_EQ("/api?fields=snmp", api.targets().front());
}
