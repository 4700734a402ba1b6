// The account writer leaves a file alone only when it is already exactly
// what it would write: same content, same mode, a plain file of ours.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>

#include "AccountsFixture.h"
#include "controllers/system/User.h"

using NRV::GWX::User;
using NRV::Testing::AccountsFixture;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

ino_t inodeOf(const std::string& boardPath) {
    struct stat info;
    return ::lstat(NRV::Paths::map(boardPath).c_str(), &info) == 0 ? info.st_ino : 0;
}

class AccountFileRewrite : public AccountsFixture {};

TEST_F(AccountFileRewrite, KeepsWhatIsAlreadyRightAndRepairsAWrongModeOrALink) {
    storeUsers(R"([{"name": "alice", "permission": "admin", "password": "!"}])");
    ASSERT_TRUE(User::syncSystemAccounts());
    const std::string passwd = readBoardFile("/var/config/passwd");
    const std::string shadow = readBoardFile("/var/config/shadow");
    const ino_t passwdInode = inodeOf("/var/config/passwd");

    // Someone opened the shadow file to everybody and put a link in place
    // of the group file; the contents are what the writer would write.
    ASSERT_EQ(0, ::chmod(NRV::Paths::map("/var/config/shadow").c_str(), 0644));
    const std::string group = readBoardFile("/var/config/group");
    writeBoardFile("/var/tmp/group", group);
    ASSERT_EQ(0, ::unlink(NRV::Paths::map("/var/config/group").c_str()));
    ASSERT_EQ(0, ::symlink(NRV::Paths::map("/var/tmp/group").c_str(), NRV::Paths::map("/var/config/group").c_str()));

    ASSERT_TRUE(User::syncSystemAccounts());
    EXPECT_EQ(passwdInode, inodeOf("/var/config/passwd"));
    EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
    EXPECT_EQ(0000, modeOf("/var/config/shadow"));
    EXPECT_EQ(shadow, readBoardFile("/var/config/shadow"));
    EXPECT_EQ(0644, modeOf("/var/config/group"));  // a plain file again, not the link
    EXPECT_EQ(group, readBoardFile("/var/config/group"));
}

}  // namespace
