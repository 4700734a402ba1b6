// The group file writer: which EUIs name a file of the group folder, whole
// replacement of a file, and the listing the group download is built from.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "controllers/lora/GroupFiles.h"

namespace GroupFiles = NRV::GWX::GroupFiles;
using NRV::Testing::readBoardFile;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

class GroupFilesTest : public ::testing::Test {
protected:
    // Removes the group folder before every test, so files never carry over from one test to the
    // next.
    void SetUp() override { removeBoardPath(GroupFiles::DIRECTORY); }
};

// The name is "group_" plus the EUI. With the six-letter prefix, 249 letters make a 255-character
// name and 250 make 256, which is refused. Slashes, a line break and the empty EUI are refused
// too.
TEST_F(GroupFilesTest, AnEuiMustNameAFileOfTheGroupFolder) {
    struct Case {
        std::string eui;
        bool valid;
    } cases[] = {
        {"00-80-00-01-02-03-04-05", true}, {"..", true},  // "group_.." is a plain name
        {"", false},       {"a/b", false},  {"../x", false}, {"line\nbreak", false},
        {std::string(249, 'e'), true},      {std::string(250, 'e'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.valid, GroupFiles::isValidGroupEui(c.eui)) << c.eui;
    // An invalid EUI refuses the write before any file is made.
    EXPECT_FALSE(GroupFiles::write("a/b", "{}"));
}

TEST_F(GroupFilesTest, AGroupIsWrittenAsOneLineAndReplacedWhole) {
    Json::Value group(Json::objectValue);
    group["groupeui"] = "b2";
    group["keys"]["app"] = "00112233";
    // The EUI comes from the groupeui member. A group without one, as below, is refused.
    ASSERT_TRUE(GroupFiles::write(group));
    EXPECT_EQ(R"({"groupeui":"b2","keys":{"app":"00112233"}})", readBoardFile("/var/config/lora/.groups/group_b2"));
    struct stat info;
    ASSERT_EQ(0, ::stat(NRV::Paths::map("/var/config/lora/.groups/group_b2").c_str(), &info));
    // The file is readable and writable by its owner only.
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    // The second write replaces the whole file; nothing of the keys remains.
    ASSERT_TRUE(GroupFiles::write("b2", R"({"groupeui":"b2"})"));
    EXPECT_EQ(R"({"groupeui":"b2"})", readBoardFile("/var/config/lora/.groups/group_b2"));
    Json::Value noEui(Json::objectValue);
    noEui["name"] = "x";
    EXPECT_FALSE(GroupFiles::write(noEui));
}

TEST_F(GroupFilesTest, TheListingSkipsFilesThatAreNoGroups) {
    // With no folder or no files, the listing is an empty array, not null.
    EXPECT_EQ(Json::Value(Json::arrayValue), GroupFiles::readAll());
    writeBoardFile("/var/config/lora/.groups/group_b2", R"({"groupeui":"b2"})");
    // A group spread over several lines is still read.
    writeBoardFile("/var/config/lora/.groups/group_a1", "{\n \"groupeui\": \"a1\"\n}\n");
    writeBoardFile("/var/config/lora/.groups/group_c3", "not json");
    writeBoardFile("/var/config/lora/.groups/euitmpfile", R"({"groupeui":"tmp"})");
    const Json::Value groups = GroupFiles::readAll();
    // The non-JSON file and the file not starting with "group_" are skipped. a1 comes before b2
    // although it was written after.
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ("a1", groups[0]["groupeui"].asString());
    EXPECT_EQ("b2", groups[1]["groupeui"].asString());
}

}  // namespace
