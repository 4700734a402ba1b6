#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/Paths.h"

TEST(Paths, MapsBoardPathsIntoTheRoot) {
    const std::string root = NRV::Paths::root();
    ASSERT_FALSE(root.empty()) << "tests always run inside a private root";
    EXPECT_EQ(root + "/etc/api/manifest.json", NRV::Paths::map("/etc/api/manifest.json"));
    EXPECT_EQ("relative/file", NRV::Paths::map("relative/file"));
    // Mapping twice does not nest the root.
    EXPECT_EQ(root + "/var/run/x", NRV::Paths::map(NRV::Paths::map("/var/run/x")));
    ASSERT_EQ(4u, NRV::Paths::binDirectories().size());
    EXPECT_EQ(root + "/usr/bin", NRV::Paths::binDirectories()[0]);
}

TEST(Paths, UnsetRootLeavesPathsAlone) {
    const std::string saved = NRV::Paths::root();
    ::unsetenv("NRV_ROOT");
    EXPECT_EQ("/etc/platform", NRV::Paths::map("/etc/platform"));
    EXPECT_TRUE(NRV::Paths::binDirectories().empty());
    ::setenv("NRV_ROOT", saved.c_str(), 1);
}

// The tests' board-file helpers (used on the private root's account files,
// "/etc/passwd.default" and the others) refuse to act without that root, so
// they never reach this machine's own files.
TEST(Paths, BoardFileHelpersNeedAPrivateRoot) {
    const std::string saved = NRV::Paths::root();
    for (const char* root : {"", "/", "//", "/."}) {
        SCOPED_TRACE(root);
        if (*root == '\0') {
            ::unsetenv("NRV_ROOT");
        } else {
            ::setenv("NRV_ROOT", root, 1);
        }
        EXPECT_THROW(NRV::Testing::removeBoardPath("/etc/shadow.default"), std::runtime_error);
        EXPECT_THROW(NRV::Testing::readBoardFile("/etc/group.default"), std::runtime_error);
        EXPECT_THROW(NRV::Testing::writeBoardFile("/etc/passwd.default", "x"), std::runtime_error);
    }
    ::setenv("NRV_ROOT", saved.c_str(), 1);
}
