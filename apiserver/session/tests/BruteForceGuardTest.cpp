// The strike and ban lists of refused logins, whatever user name a caller
// who is not logged in sends.
#include <gtest/gtest.h>

#include <string>

#include "session/BruteForce.h"

using NRV::API::BruteForceGuard;

namespace {

TEST(BruteForceGuard, UserNamesLongerThanAnyAccountAreKeptByTheirFirstBytes) {
    // Every refusal of a megabyte-long name once stayed whole in the strike
    // list: a few hundred of them took hundreds of megabytes.
    const std::string head(BruteForceGuard::MAX_NAME, 'u');
    const std::string first = head + std::string(1000000, 'a');
    const std::string second = head + std::string(1000000, 'b');
    BruteForceGuard guard;
    guard.setClock([] { return uint64_t{0}; });
    bool listed = false;
    EXPECT_EQ(2u, guard.addStrike(first, 3, listed));
    EXPECT_FALSE(listed);
    EXPECT_EQ(1u, guard.addStrike(second, 3, listed));
    EXPECT_TRUE(listed);
    // A name that differs within the first bytes is another user.
    EXPECT_EQ(2u, guard.addStrike(head.substr(1) + "x", 3, listed));
    EXPECT_FALSE(listed);

    EXPECT_TRUE(guard.ban(first, 1000));
    EXPECT_FALSE(guard.ban(second, 1000));
    uint64_t left = 0;
    EXPECT_TRUE(guard.findBan(second, left));
    EXPECT_EQ(1000u, left);
    guard.liftBan(second);
    EXPECT_FALSE(guard.findBan(first, left));
}

}  // namespace
