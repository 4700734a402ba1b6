// The file a run sends must lie inside its working directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include "SendFile.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

using Skyfling::fileToSend;

TEST(SkyflingSendFile, OnlyFilesInsideTheWorkingDirectoryAreSent) {
    NRV::Testing::writeBoardFile("/var/run/.fota/fw.bin", "x");
    NRV::Testing::writeBoardFile("/var/run/secret", "s");
    const std::string link = NRV::Paths::map("/var/run/.fota/link.bin");
    unlink(link.c_str());
    ASSERT_EQ(0, symlink(NRV::Paths::map("/var/run/secret").c_str(), link.c_str()));

    const struct {
        const char* directory;
        const char* name;
        std::string expected;
    } cases[] = {
        {"/var/run/.fota", "fw.bin", NRV::Paths::map("/var/run/.fota/fw.bin")},
        {"/var/run/.fota", "../secret", ""},
        {"/var/run/.fota", "link.bin", ""},
        // A file not there yet keeps its path unless it climbs out.
        {"/var/run/.fota", "later.bin", NRV::Paths::map("/var/run/.fota/later.bin")},
        {"/var/run/.fota", "../../later.bin", ""},
        // Without a directory the file is under "/".
        {"", "var/run/secret", NRV::Paths::map("/var/run/secret")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, fileToSend(c.directory, c.name)) << c.name;
}
