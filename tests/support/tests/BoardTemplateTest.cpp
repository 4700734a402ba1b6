// The board template is copied only into a private root: every name of this
// machine's own "/" is refused before anything is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "BoardTemplate.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {

TEST(BoardTemplate, EveryNameOfTheHostsRootIsRefused) {
    const std::string linkToHostRoot = NRV::Paths::root() + "/host-root";
    ASSERT_EQ(0, ::symlink("/", linkToHostRoot.c_str()));
    for (const std::string& root : {std::string(), std::string("/"), std::string("//"), std::string("/."),
                                    std::string("/./"), linkToHostRoot}) {
        EXPECT_FALSE(NRV::Testing::isPrivateRoot(root)) << root;
        EXPECT_THROW(NRV::Testing::copyBoardLayout(root), std::runtime_error) << root;
    }
    EXPECT_TRUE(NRV::Testing::isPrivateRoot(NRV::Paths::root()));
}

}  // namespace
