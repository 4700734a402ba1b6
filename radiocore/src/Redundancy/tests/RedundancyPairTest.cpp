// A primary and a secondary in one process on their own loopback
// addresses: the primary's service runs on a thread, the test runs the
// secondary's cycles itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Redundancy/Redundancy.h"
#include "Redundancy/RedundancyLink.h"
#include "Redundancy/RedundancyThreads.h"
#include "RedundancyTestSupport.h"

namespace {

using namespace RedundancyProtocol;
using namespace RedundancyTest;

// The time only bounds a failing run: the primary's thread may wait long for
// the processor on a loaded host.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A primary whose service runs until the object goes.
class RunningPrimary {
public:
    RunningPrimary(const RedundancySettings& settings, const std::string& content)
        : database(content), role(settings), m_service(role, database), m_thread([this] {
              while (!m_stop) m_service.serveOne(50);
          }) {}
    ~RunningPrimary() {
        m_stop = true;
        m_thread.join();
    }
    TextDatabase database;
    Redundancy_Primary role;

private:
    PrimaryService m_service;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RedundancyPairTest : public ::testing::Test {
protected:
    // The secondary of a primary on `port`.
    void makeSecondary(uint16_t port, const std::string& content, uint64_t answerTimeoutMs = PATIENT_ANSWER_MS) {
        secondaryDatabase.reset(new TextDatabase(content));
        secondary.reset(new Redundancy_Secondary(pairSettings(port, answerTimeoutMs)));
        service.reset(new SecondaryService(*secondary, *secondaryDatabase));
    }

    std::unique_ptr<TextDatabase> secondaryDatabase;
    std::unique_ptr<Redundancy_Secondary> secondary;
    std::unique_ptr<SecondaryService> service;
};

TEST_F(RedundancyPairTest, TheSecondaryPairsHeartbeatsAndCopiesThePrimaryDatabaseAfterEveryFifthHeartbeat) {
    RunningPrimary primary(pairSettings(0, PATIENT_ANSWER_MS), "primary database");
    makeSecondary(primary.role.localPort(), "secondary database");
    EXPECT_TRUE(primary.role.isActive());
    EXPECT_TRUE(secondary->isStandby());
    EXPECT_FALSE(secondary->isActive());

    service->runCycle();  // machine info from a primary in Init
    EXPECT_TRUE(secondary->isMachineInfoKnown());
    EXPECT_EQ(Redundancy::SECONDARY_DEFAULT, secondary->state());
    EXPECT_TRUE(waitFor([&] { return primary.role.state() == Redundancy::PRIMARY_DEFAULT; }));
    EXPECT_TRUE(primary.role.isPaired());
    EXPECT_EQ(secondary->settings().defaultIntervalMs, secondary->currentInterval());

    for (unsigned heartbeat = 1; heartbeat < SecondaryService::HEARTBEATS_PER_SYNC; ++heartbeat) {
        service->runCycle();
        EXPECT_EQ(heartbeat, service->heartbeatCount());
    }
    EXPECT_EQ(0, secondaryDatabase->installs());
    EXPECT_TRUE(secondary->lastHeartbeatTime().valid);
    EXPECT_FALSE(secondary->lastSyncTime().valid);

    service->runCycle();  // the fifth heartbeat, then the copy
    EXPECT_EQ(1, secondaryDatabase->installs());
    EXPECT_EQ("primary database", secondaryDatabase->content());
    EXPECT_EQ(0u, service->heartbeatCount());
    EXPECT_TRUE(secondary->lastSyncTime().valid);
    EXPECT_TRUE(secondary->isStandby());
    EXPECT_TRUE(primary.role.isActive());
}

// "failover start" hands the traffic over at the next heartbeat; the
// secondary keeps it until the primary answers stop.
TEST_F(RedundancyPairTest, AForcedFailoverLastsUntilThePrimaryStopsIt) {
    RunningPrimary primary(pairSettings(0, PATIENT_ANSWER_MS), "primary database");
    makeSecondary(primary.role.localPort(), "secondary database");
    service->runCycle();
    ASSERT_EQ(Redundancy::SECONDARY_DEFAULT, secondary->state());

    primary.role.setForceFailover(true);
    service->runCycle();
    EXPECT_TRUE(secondary->isTakenOver());
    EXPECT_TRUE(secondary->isActive());
    EXPECT_TRUE(waitFor([&] { return primary.role.isHandedOver(); }));
    EXPECT_FALSE(primary.role.isActive());
    EXPECT_FALSE(primary.role.isForceFailoverRequested());

    service->runCycle();  // keep failover
    service->runCycle();
    EXPECT_TRUE(secondary->isTakenOver());
    EXPECT_TRUE(primary.role.isHandedOver());

    primary.role.setStopFailover(true);
    service->runCycle();
    EXPECT_EQ(Redundancy::SECONDARY_DEFAULT, secondary->state());
    EXPECT_TRUE(waitFor([&] { return primary.role.state() == Redundancy::PRIMARY_DEFAULT; }));
    EXPECT_FALSE(primary.role.isStopFailoverRequested());
    EXPECT_EQ(0, secondaryDatabase->installs());
}

// Without an answer the secondary takes over; a primary that starts again
// takes the database of the secondary in failover, and the secondary stands
// by again.
TEST_F(RedundancyPairTest, ASilentPrimaryIsTakenOverAndAReturningOneGetsTheSecondaryDatabase) {
    uint16_t port = 0;
    {
        // A primary that is gone: its port is known but nobody answers.
        Redundancy_Primary gone(pairSettings());
        port = gone.localPort();
        makeSecondary(port, "changed while the primary was away", ANSWER_MS);
        service->runCycle();
    }
    EXPECT_EQ(Redundancy::SECONDARY_FAILOVER, secondary->state());
    EXPECT_TRUE(secondary->isActive());
    EXPECT_FALSE(secondary->isMachineInfoKnown());
    EXPECT_EQ(secondary->settings().failoverIntervalMs, secondary->currentInterval());
    service->runCycle();  // the report of failover goes unanswered
    EXPECT_EQ(Redundancy::SECONDARY_FAILOVER, secondary->state());

    // The short answer time serves to hear the silence; the primary's return
    // meets a secondary in the same state that waits for it as long as it
    // takes.
    makeSecondary(port, "changed while the primary was away");
    secondary->enterFailover();
    RunningPrimary primary(pairSettings(port, PATIENT_ANSWER_MS), "primary database of before");
    NRV::Testing::LogCapture log;
    service->runCycle();
    EXPECT_EQ(Redundancy::SECONDARY_DEFAULT, secondary->state());
    EXPECT_TRUE(waitFor([&] { return primary.database.installs() == 1; }));
    EXPECT_EQ("changed while the primary was away", primary.database.content());
    EXPECT_TRUE(waitFor([&] { return primary.role.state() == Redundancy::PRIMARY_DEFAULT; }));
    EXPECT_TRUE(primary.role.lastSyncTime().valid);
    EXPECT_TRUE(log.contains("Secondary in failover mode, requesting db update")) << log.text();
}

// A primary past Init asks with a plain database request, which the
// secondary in failover does not take as an answer: it stays active, and
// the primary, left without the database, fails over after its (short)
// answer time.
TEST_F(RedundancyPairTest, ASecondaryInFailoverAnsweredWithADatabaseRequestStaysActive) {
    RunningPrimary primary(pairSettings(0, ANSWER_MS), "primary database");
    makeSecondary(primary.role.localPort(), "secondary database");
    service->runCycle();
    ASSERT_TRUE(waitFor([&] { return primary.role.state() == Redundancy::PRIMARY_DEFAULT; }));
    secondary->enterFailover();  // as a receive loop does when relaying fails

    NRV::Testing::LogCapture log;
    service->runCycle();
    EXPECT_TRUE(log.contains("Invalid response from primary")) << log.text();
    EXPECT_TRUE(secondary->isActive());
    EXPECT_TRUE(waitFor([&] { return primary.role.state() == Redundancy::PRIMARY_FAILOVER; }));
}

// Each end takes datagrams from its configured peer only: the primary
// from the secondary's address, the secondary from the primary's address
// and port.
TEST_F(RedundancyPairTest, DatagramsFromAnyoneButThePeerAreDropped) {
    Redundancy_Primary primary(pairSettings());
    TextDatabase primaryDatabase("primary database");
    PrimaryService primaryService(primary, primaryDatabase);

    struct Sender {
        const char* name;
        const char* address;
        bool answered;
    };
    for (const Sender& sender : std::vector<Sender>{{"stranger", STRANGER, false},
                                                    {"the primary's own address", PRIMARY, false},
                                                    {"loopback", "127.0.0.1", false},
                                                    {"the secondary", SECONDARY, true}}) {
        SCOPED_TRACE(sender.name);
        RedundancyLink link;
        ASSERT_TRUE(link.open(address(sender.address), 0));
        link.acceptPeer(address(PRIMARY), primary.localPort());
        link.send(FORCE_FAILOVER);  // not acted on, even from the secondary
        link.send(HEARTBEAT);
        bool served = false;
        while (primaryService.serveOne(ANSWER_MS)) served = true;
        EXPECT_EQ(sender.answered, served);
        Datagram answer;
        EXPECT_EQ(sender.answered, link.receive(answer, ANSWER_MS));
        if (sender.answered) {
            EXPECT_EQ(HEARTBEAT_ANSWER, answer.type);
        }
    }

    // Answers to the secondary from the primary's address on another port,
    // or from elsewhere on the primary's port, are not the primary's.
    makeSecondary(primary.localPort(), "secondary database");
    struct Answerer {
        const char* name;
        const char* address;
        bool primaryPort;
    };
    for (const Answerer& answerer : std::vector<Answerer>{{"other port", PRIMARY, false},
                                                          {"other address", STRANGER, true}}) {
        SCOPED_TRACE(answerer.name);
        RedundancyLink impostor;
        ASSERT_TRUE(impostor.open(address(answerer.address), answerer.primaryPort ? primary.localPort() : 0));
        impostor.acceptPeer(address(SECONDARY), secondary->localPort());
        impostor.send(HEARTBEAT_ANSWER);
        EXPECT_FALSE(secondary->receive(ANSWER_MS));
    }
}

// The states each role passes through, and what the other threads read.
TEST(RedundancyRoleTest, EachStateAnswersTheOtherThreadsQuestions) {
    RedundancySettings settings = pairSettings();
    settings.defaultIntervalMs = 80000;
    settings.failoverIntervalMs = 15000;
    Redundancy_Primary primary(settings);
    Redundancy_Secondary secondary(settings);
    Redundancy_Disabled disabled;
    struct Case {
        Redundancy* role;
        void (Redundancy::*enter)();
        uint32_t state;
        const char* name;
        bool active, standby, paired;
        uint64_t interval;  // the interval after entering
    };
    const std::vector<Case> cases = {
        {&primary, nullptr, 1, "Init", true, false, false, 15000},
        {&primary, &Redundancy::enterDefault, 2, "Default", true, false, true, 80000},
        {&primary, &Redundancy::enterResumed, 4, "Invalid", true, false, true, 80000},
        {&primary, &Redundancy::enterFailover, 3, "Failover", false, false, false, 15000},
        {&primary, &Redundancy::enterForcedFailover, 5, "Invalid", false, false, true, 15000},
        {&primary, &Redundancy::enterInit, 1, "Init", true, false, false, 15000},
        {&secondary, nullptr, 6, "Init", false, true, false, 15000},
        {&secondary, &Redundancy::enterDefault, 7, "Default", false, true, true, 80000},
        {&secondary, &Redundancy::enterFailover, 8, "Failover", true, false, false, 15000},
        {&secondary, &Redundancy::enterResumed, 9, "Invalid", false, true, true, 80000},
        {&secondary, &Redundancy::enterForcedFailover, 10, "Invalid", true, false, true, 15000},
        {&disabled, nullptr, 0, "Default", true, false, false, 15000},
        {&disabled, &Redundancy::enterFailover, 0, "Default", true, false, false, 15000},
    };
    for (const Case& c : cases) {
        if (c.enter != nullptr) (c.role->*c.enter)();
        SCOPED_TRACE(c.role->roleName() + " " + std::to_string(c.state));
        EXPECT_EQ(c.state, c.role->state());
        EXPECT_STREQ(c.name, c.role->stateName());
        EXPECT_EQ(c.active, c.role->isActive());
        EXPECT_EQ(c.standby, c.role->isStandby());
        EXPECT_EQ(c.paired, c.role->isPaired());
        EXPECT_EQ(c.interval, c.role->currentInterval());
    }
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_TRUE(primary.isEnabled());
    EXPECT_TRUE(secondary.isEnabled());
}

}  // namespace
