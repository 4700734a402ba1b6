// The account writer: the system account files, memberships and home
// directories follow the stored users.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Text.h>

#include "AccountsFixture.h"
#include "LogCapture.h"
#include "controllers/system/User.h"

using NRV::Testing::removeBoardPath;
using NRV::GWX::User;
using NRV::Testing::AccountsFixture;
using NRV::Testing::LogCapture;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

const char* const ALICE_HASH = "$1$salt$0123456789abcdefghijkl";

class AccountSync : public AccountsFixture {
protected:
    // alice (admin) already has an account and a shadow entry; bob (user) is
    // new; "gone" was made by the writer and has left the collection; "pkg"
    // was made by a package and holds uid 1000.
    void layOutAccounts() {
        writeBoardFile("/var/config/passwd",
                       std::string(PASSWD_DEFAULT) + "alice:x:1001:1001:alice:/home/alice:/bin/bash\n" +
                           "gone:x:1003:1003:gone:/home/gone:/bin/false\n" +
                           "pkg:x:1000:1000::/var/lib/pkg:/bin/false\n",
                       0640);
        writeBoardFile("/var/config/shadow",
                       std::string(SHADOW_DEFAULT) + "alice:old:19000:0:99999:14:::\n" +
                           "gone:!:19001:0:99999:7:::\n" + "pkg:*:19002:0:99999:7:::\n",
                       0000);
        writeBoardFile("/var/config/group",
                       "root:x:0:someone\nsudo:x:27:gone\nwww:x:33:\nalice:x:1001:\ngone:x:1003:\npkg:x:1000:\n");
        writeBoardFile("/var/config/gshadow", "root:*::\nsudo:*::gone\nwww:*::\nalice:*::\ngone:*::\npkg:*::\n", 0400);
        writeBoardFile("/var/config/user.list", "alice\ngone\n", 0600);
        writeBoardFile("/home/gone/notes.txt", "mine");
        writeBoardFile("/home/root/.profile", "root's");
        writeBoardFile("/var/keep.txt", "outside /home");
        ::unlink(NRV::Paths::map("/home/gone/link").c_str());
        ASSERT_EQ(0, ::symlink(NRV::Paths::map("/var/keep.txt").c_str(), NRV::Paths::map("/home/gone/link").c_str()));
        storeConfiguration(std::string(R"({
            "passwordComplexityRules": {"minPasswordAge": 1, "maxPasswordAge": 0},
            "users": [
                {"name": "alice", "permission": "admin", "password": ")") +
                           ALICE_HASH + R"("},
                null,
                {"name": "bob", "permission": "user", "password": "!"}]})");
    }
};

TEST_F(AccountSync, WritesEveryFileFromTheDefaultsTheUsersAndTheOtherAccounts) {
    layOutAccounts();
    ASSERT_TRUE(User::syncSystemAccounts());

    // bob takes the first uid held by no account that stays: 1000 is pkg's,
    // 1001 alice's.
    EXPECT_EQ(std::string(PASSWD_DEFAULT) +
                  "alice:x:1001:1001:alice:/home/alice:/bin/bash\n"
                  "bob:x:1002:1002:bob:/home/bob:/bin/false\n"
                  "pkg:x:1000:1000::/var/lib/pkg:/bin/false\n",
              readBoardFile("/var/config/passwd"));
    // Last change and warning period come from the user's own entry, the ages
    // from the password rules (no maximum: 99999).
    EXPECT_EQ(std::string(SHADOW_DEFAULT) + "alice:" + ALICE_HASH +
                  ":19000:1:99999:14:::\n"
                  "bob:!:-1:1:99999:7:::\n"
                  "pkg:*:19002:0:99999:7:::\n",
              readBoardFile("/var/config/shadow"));
    EXPECT_EQ("+ : alice : ALL\n- : bob : ALL\n", readBoardFile("/var/run/config/ssh_pam_access.conf"));
    EXPECT_EQ("root:x:0:alice\nsudo:x:27:alice\nwww:x:33:\nalice:x:1001:\nbob:x:1002:\npkg:x:1000:\n",
              readBoardFile("/var/config/group"));
    EXPECT_EQ("root:*::alice\nsudo:*::alice\nwww:*::\nalice:*::\nbob:*::\npkg:*::\n",
              readBoardFile("/var/config/gshadow"));
    EXPECT_EQ("alice\nbob\n", readBoardFile("/var/config/user.list"));

    const struct {
        const char* path;
        int mode;
    } modes[] = {
        {"/var/config/passwd", 0640},
        {"/var/config/shadow", 0000},
        {"/var/config/group", 0644},
        {"/var/config/gshadow", 0400},
        {"/var/config/user.list", 0600},
        {"/var/run/config/ssh_pam_access.conf", 0640},
        {"/home/alice", 0750},
        {"/home/bob", 0750},
    };
    for (const auto& file : modes) EXPECT_EQ(file.mode, modeOf(file.path)) << file.path;
    if (::geteuid() == 0) {
        EXPECT_EQ(1001, ownerOf("/home/alice"));
        EXPECT_EQ(1002, ownerOf("/home/bob"));
    }
    // The deleted user's home goes, without following the link inside it;
    // homes of accounts that stay are kept.
    EXPECT_EQ(-1, modeOf("/home/gone"));
    EXPECT_EQ("outside /home", readBoardFile("/var/keep.txt"));
    EXPECT_EQ("root's", readBoardFile("/home/root/.profile"));
    // The link the system reads through sees the new file.
    EXPECT_EQ(1002, User::getUid("bob"));
    EXPECT_EQ(-1, User::getUid("gone"));

    // A second run changes nothing.
    const std::string passwd = readBoardFile("/var/config/passwd");
    const std::string group = readBoardFile("/var/config/group");
    ASSERT_TRUE(User::syncSystemAccounts());
    EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
    EXPECT_EQ(group, readBoardFile("/var/config/group"));
}

TEST_F(AccountSync, AnEmptyCollectionLeavesTheDefaultAndOtherAccounts) {
    layOutAccounts();
    storeConfiguration(R"({"users": []})");
    ASSERT_TRUE(User::syncSystemAccounts());
    EXPECT_EQ(std::string(PASSWD_DEFAULT) + "pkg:x:1000:1000::/var/lib/pkg:/bin/false\n",
              readBoardFile("/var/config/passwd"));
    // Memberships of the board's groups come from the defaults alone.
    EXPECT_EQ("root:x:0:\nsudo:x:27:\nwww:x:33:\npkg:x:1000:\n", readBoardFile("/var/config/group"));
    EXPECT_EQ("root:*::\nsudo:*::\nwww:*::\npkg:*::\n", readBoardFile("/var/config/gshadow"));
    EXPECT_EQ("", readBoardFile("/var/run/config/ssh_pam_access.conf"));
    EXPECT_EQ("", readBoardFile("/var/config/user.list"));
    EXPECT_EQ(-1, modeOf("/home/alice"));
}

TEST_F(AccountSync, StoredValuesThatWouldReshapeTheFilesGetNoLines) {
    // Hand-edited records: a name that is a path, a name of the board's own
    // accounts, a repeated name and a hash with a line break.
    storeConfiguration(R"({"users": [
        {"name": "../etc", "permission": "admin", "password": "!"},
        {"name": "root", "permission": "admin", "password": "!"},
        {"name": "eve", "permission": "admin", "password": "$1$a$b\nmallory::0:0::/:/bin/bash"},
        {"name": "eve", "permission": "user", "password": "!"},
        "not a record"]})");
    const int etcMode = modeOf("/etc");
    ASSERT_TRUE(User::syncSystemAccounts());
    EXPECT_EQ(std::string(PASSWD_DEFAULT) + "eve:x:1000:1000:eve:/home/eve:/bin/bash\n",
              readBoardFile("/var/config/passwd"));
    EXPECT_EQ(std::string(SHADOW_DEFAULT) + "eve:!:-1:0:99999:7:::\n", readBoardFile("/var/config/shadow"));
    EXPECT_EQ("+ : eve : ALL\n", readBoardFile("/var/run/config/ssh_pam_access.conf"));
    EXPECT_EQ(etcMode, modeOf("/etc")) << "a home made of \"../etc\"";
    EXPECT_EQ("eve\n", readBoardFile("/var/config/user.list"));
}

TEST_F(AccountSync, FailuresAnswerFalseAndLeaveTheUnwrittenFilesAlone) {
    layOutAccounts();
    {
        // Without the group files nothing is replaced: a new account never
        // lands in passwd without its group (nor stays there as a stranger
        // once its user is taken back).
        removeBoardPath("/var/config/gshadow");
        const std::string passwd = readBoardFile("/var/config/passwd");
        const LogCapture log;
        EXPECT_FALSE(User::syncSystemAccounts());
        EXPECT_TRUE(log.contains("[USER] Unable to open group or gshadow files"));
        EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
        EXPECT_EQ(std::string::npos, readBoardFile("/var/config/group").find("bob"));
        EXPECT_EQ("alice\ngone\n", readBoardFile("/var/config/user.list"));
    }
    {
        // Without a default file nothing is written.
        layOutAccounts();
        removeBoardPath(NRV::GWX::SystemAccountFiles::DEFAULT_SHADOW_PATH);
        const std::string passwd = readBoardFile("/var/config/passwd");
        const LogCapture log;
        EXPECT_FALSE(User::syncSystemAccounts());
        EXPECT_TRUE(log.contains("[USER] Unable to open passwd & shadow files"));
        EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
    }
    storeConfiguration(R"({"users": {}})");
    EXPECT_FALSE(User::syncSystemAccounts());
}

TEST_F(AccountSync, NewUsersTakeTheFirstFreeUidFrom1000) {
    struct Case {
        const char* name;
        std::string accounts;  // passwd lines besides the defaults
        std::string users;     // stored names, in order
        std::string uids;      // their uids afterwards
    };
    const Case cases[] = {
        {"after 1000 and 1001", "a:x:1000:1000::/home/a:/bin/false\nb:x:1001:1001::/home/b:/bin/false\n", "a,b,c",
         "1000,1001,1002"},
        {"a free 1000 below a taken 1001", "b:x:1001:1001::/home/b:/bin/false\n", "c,b", "1000,1001"},
        {"two new users in one run", "a:x:1000:1000::/home/a:/bin/false\n", "x,a,y", "1001,1000,1002"},
        // Never the uid of another account that stays, nor the superuser's.
        {"past an account made by a package", "pkg:x:1000:1000::/var/lib/pkg:/bin/false\n", "c", "1001"},
        {"a hand-made line with uid 0", "z:x:0:0::/home/z:/bin/bash\n", "z,c", "1000,1001"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SetUp();
        writeBoardFile("/var/config/passwd", std::string(PASSWD_DEFAULT) + test.accounts, 0640);
        std::string users;
        for (const std::string& name : NRV::Text::split(test.users, ',')) {
            users += std::string(users.empty() ? "" : ", ") + R"({"name": ")" + name +
                     R"(", "permission": "user", "password": "!"})";
        }
        storeUsers("[" + users + "]");
        ASSERT_TRUE(User::syncSystemAccounts());
        std::vector<std::string> uids;
        for (const std::string& name : NRV::Text::split(test.users, ','))
            uids.push_back(std::to_string(User::getUid(name)));
        EXPECT_EQ(test.uids, NRV::Text::join(uids, ","));
    }
}

}  // namespace
