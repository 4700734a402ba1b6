/*
 * Tests download places. Each place gets a new folder under /var/www/tmp/, named by 32 lowercase
 * hex digits and created with mode 0711, so others can enter it but not list it. The folder holds
 * one file whose name comes from the caller, with path and space characters replaced. file() is
 * the board path, and mappedFile()/mappedFolder() are the paths after Paths::map; the stat and
 * existence checks use those. discard removes the folder together with anything written into it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestRoot.h"
#include "core/Downloads.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

using NRV::API::DownloadPlace;
using NRV::Testing::writeBoardFile;

namespace {

const std::string FOLDER = "/var/www/tmp/";

// The place's own folder name under the download folder.
std::string folderNameOf(const DownloadPlace& place) {
    const std::string& file = place.file();
    // For "/var/www/tmp/<32 hex>/name", the slice starts at 13, and its length is the last '/' at
    // 45 minus 13, giving the 32-character folder name.
    return file.substr(FOLDER.size(), file.rfind('/') - FOLDER.size());
}

TEST(DownloadsTest, EachDownloadGetsAFreshUnlistableFolderOfItsOwn) {
    const DownloadPlace first("config_NRV-GW__12_15_2026.tar.gz");
    const DownloadPlace second("config_NRV-GW__12_15_2026.tar.gz");
    // Both places must report ready before any of their paths are used.
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    for (const DownloadPlace* place : {&first, &second}) {
        // rfind from position 0 can only match at the start, so this checks that the file lies
        // under FOLDER.
        ASSERT_EQ(0u, place->file().rfind(FOLDER, 0)) << place->file();
        const std::string name = folderNameOf(*place);
        // 128 random bits as hexadecimal digits.
        EXPECT_EQ(32u, name.size()) << name;
        EXPECT_EQ(std::string::npos, name.find_first_not_of("0123456789abcdef")) << name;
        EXPECT_EQ(FOLDER + name + "/config_NRV-GW__12_15_2026.tar.gz", place->file());
        EXPECT_EQ(NRV::Paths::map(place->file()), place->mappedFile());
        struct stat status {};
        ASSERT_EQ(0, ::stat(place->mappedFolder().c_str(), &status));
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(0711u, status.st_mode & 07777u);
        // Only the folder is created; the file itself is left for the download tool to write.
        EXPECT_FALSE(NRV::System::fileExists(place->mappedFile()));
    }
    // Two places with the same file name still get different folders.
    EXPECT_NE(folderNameOf(first), folderNameOf(second));
    first.discard();
    second.discard();
    // Only the first folder is checked here; the second was discarded the same way.
    EXPECT_FALSE(NRV::System::fileExists(first.mappedFolder()));
}

TEST(DownloadsTest, TheNameStaysOneFileOfTheFolder) {
    const DownloadPlace place("../groups_all_NRV/GW x.json");
    ASSERT_TRUE(place.ready());
    // Here '/' and ' ' become '_' while the dots stay, so "../groups_all_NRV/GW x.json" turns into
    // a single file name with no parent-folder step.
    EXPECT_EQ("/.._groups_all_NRV_GW_x.json", place.file().substr(place.file().rfind('/')));
    place.discard();
}

TEST(DownloadsTest, DiscardTakesTheFolderWithWhatTheToolLeft) {
    const DownloadPlace place("events.csv");
    ASSERT_TRUE(place.ready());
    // writeBoardFile takes the board path, as file() gives it, not the mapped one.
    writeBoardFile(place.file(), "half a download");
    place.discard();
    EXPECT_FALSE(NRV::System::fileExists(place.mappedFolder()));
}

}  // namespace
