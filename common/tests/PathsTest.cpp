#include <cstdlib>

#include <gtest/gtest.h>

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
