// The manager of pending conversations: look-up by identifier, expiry on a
// held clock and the bound on how many may wait.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "session/AasManager.h"

using NRV::API::AAS;
using NRV::GWX::AASManager;

namespace {

uint64_t heldNow = 1000000;
uint64_t heldClock() { return heldNow; }

class QuietService : public AAS {
public:
    bool authenticate(const std::string&, bool&, std::string&, std::string&) override { return true; }
    bool changePassword(const std::string&, bool&, std::string&, std::string&) override { return true; }
    NRV::API::UserRole getRole() const override { return NRV::API::UserRole::none(); }
    bool isRemoteUser() const override { return false; }
    bool openSession() override { return true; }
};

std::shared_ptr<AAS> makeQuiet(const std::string&, bool) { return std::make_shared<QuietService>(); }

class Manager : public ::testing::Test {
protected:
    void SetUp() override { AAS::setClock(&heldClock); }
    void TearDown() override { AAS::setClock(nullptr); }

    std::string start() {
        std::string id;
        EXPECT_TRUE(manager.getAAS(id, "alice", "login", false) != nullptr);
        return id;
    }

    AASManager manager{&makeQuiet};
};

TEST_F(Manager, NewConversationsGetRandomIdentifiersAndAreFoundAgain) {
    std::set<std::string> ids;
    std::string id;
    auto first = manager.getAAS(id, "alice", "login", false);
    ASSERT_EQ(32u, id.size());
    for (char c : id) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;

    std::string same = id;
    EXPECT_EQ(first, manager.getAAS(same, "alice", "login", false));
    EXPECT_EQ(id, same);

    // An identifier never issued, or removed, starts a new conversation.
    for (std::string other : {std::string("0123456789abcdef0123456789abcdef"), std::string()}) {
        auto service = manager.getAAS(other, "alice", "login", false);
        EXPECT_NE(first, service);
        EXPECT_NE(id, other);
        ids.insert(other);
    }
    manager.removeAAS(id);
    std::string removed = id;
    EXPECT_NE(first, manager.getAAS(removed, "alice", "login", false));
    EXPECT_NE(id, removed);
    ids.insert(id);
    ids.insert(removed);
    EXPECT_EQ(4u, ids.size());
}

TEST_F(Manager, IdleConversationsExpireAfterTheTimeout) {
    const std::string idle = start();
    const std::string busy = start();
    heldNow += 30000;
    std::string touched = busy;
    manager.getAAS(touched, "alice", "login", false)->touch();
    heldNow += 29999;  // idle is one millisecond short of the timeout
    std::string check = idle;
    auto idleService = manager.getAAS(check, "alice", "login", false);
    EXPECT_EQ(idle, check);
    heldNow += 1;  // now it has been idle for exactly the timeout
    std::string late = busy;
    manager.getAAS(late, "alice", "login", false);
    EXPECT_EQ(busy, late);
    std::string gone = idle;
    EXPECT_NE(idleService, manager.getAAS(gone, "alice", "login", false));
    EXPECT_NE(idle, gone);
}

TEST_F(Manager, ConversationsKeptBusyStillEndAtTheirMaximumAge) {
    const std::string id = start();
    for (uint64_t elapsed = 0; elapsed + 50000 < AASManager::MAX_AGE_MS; elapsed += 50000) {
        heldNow += 50000;
        std::string again = id;
        manager.getAAS(again, "alice", "login", false)->touch();
        ASSERT_EQ(id, again);
    }
    heldNow += 50000;
    std::string again = id;
    manager.getAAS(again, "alice", "login", false);
    EXPECT_NE(id, again);
}

TEST_F(Manager, PendingConversationsAreBoundedDroppingTheLeastRecentlyUsed) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < AASManager::MAX_PENDING; ++i) {
        ids.push_back(start());
        heldNow += 10;
    }
    ASSERT_EQ(AASManager::MAX_PENDING, manager.pendingCount());
    // The first one was used last; the second is now the least recent.
    std::string first = ids[0];
    manager.getAAS(first, "alice", "login", false)->touch();
    heldNow += 10;

    const std::string extra = start();
    EXPECT_EQ(AASManager::MAX_PENDING, manager.pendingCount());
    // Look-ups of pending ones make nothing new; the dropped one is looked
    // up last, as that starts a new conversation.
    ids.push_back(extra);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i == 1) continue;
        std::string id = ids[i];
        manager.getAAS(id, "alice", "login", false);
        EXPECT_EQ(ids[i], id) << i;
    }
    std::string dropped = ids[1];
    manager.getAAS(dropped, "alice", "login", false);
    EXPECT_NE(ids[1], dropped);
}

}  // namespace
