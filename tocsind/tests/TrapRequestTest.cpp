/*
 * Checks sendTrapRequest against a System V message queue that the test owns, with the key passed
 * to it in NRV_TRAP_REQUEST_KEY. A request is one message with an empty body whose type is the
 * trap number. A missing queue fails with ENOENT and is not created, and a full queue fails at
 * once with EAGAIN.
 */
#include "TrapRequest.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Plays the SNMP plug-in: owns a queue on a key of this test process, so the
// machine's own agent is never reached.
class TrapRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Places the low 24 bits of the process id under a fixed high byte, so test processes
        // running side by side get different queues.
        m_key = static_cast<key_t>(0x5e000000 | (getpid() & 0xffffff));
        setenv("NRV_TRAP_REQUEST_KEY", std::to_string(m_key).c_str(), 1);
    }
    void TearDown() override {
        removeQueue();
        unsetenv("NRV_TRAP_REQUEST_KEY");
    }
    int createQueue() {
        m_queue = msgget(m_key, IPC_CREAT | 0600);
        return m_queue;
    }
    void removeQueue() {
        if (m_queue != -1) msgctl(m_queue, IPC_RMID, nullptr);
        m_queue = -1;
    }

    key_t m_key = 0;
    int m_queue = -1;
};

TEST_F(TrapRequestTest, QueuesOneEmptyMessageOfTheTrapType) {
    ASSERT_NE(-1, createQueue());
    ASSERT_EQ(0, sendTrapRequest(2));

    struct {
        long type;
        char body[16];
    } received{};
    // msgrcv returns the body length, so 0 means an empty message. Type 0 takes whichever message
    // is first, and IPC_NOWAIT makes an empty queue fail at once.
    const ssize_t size = msgrcv(m_queue, &received, sizeof(received.body), 0, IPC_NOWAIT);
    EXPECT_EQ(0, size);
    EXPECT_EQ(2, received.type);
    EXPECT_EQ(-1, msgrcv(m_queue, &received, sizeof(received.body), 0, IPC_NOWAIT)) << "exactly one request";
}

TEST_F(TrapRequestTest, MissingQueueFailsWithoutCreatingIt) {
    EXPECT_EQ(-1, sendTrapRequest(2));
    EXPECT_EQ(ENOENT, errno);
    // Without IPC_CREAT, msgget fails when no queue has the key.
    EXPECT_EQ(-1, msgget(m_key, 0600)) << "the sender must not create the plug-in's queue";
}

TEST_F(TrapRequestTest, FullQueueFailsAtOnce) {
    ASSERT_NE(-1, createQueue());
    // A queue of one byte holds one empty message.
    msqid_ds attributes{};
    ASSERT_EQ(0, msgctl(m_queue, IPC_STAT, &attributes));
    attributes.msg_qbytes = 1;
    ASSERT_EQ(0, msgctl(m_queue, IPC_SET, &attributes));

    ASSERT_EQ(0, sendTrapRequest(11));
    EXPECT_EQ(-1, sendTrapRequest(11));
    EXPECT_EQ(EAGAIN, errno);
}

}  // namespace
