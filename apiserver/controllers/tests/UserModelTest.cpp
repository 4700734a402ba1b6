// The user account model: the name and password-field rules, the
// commissioning gate, the import of system hashes and the refusals of its
// update.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <nrv/Text.h>

#include "AccountsFixture.h"
#include "controllers/system/User.h"

using NRV::Testing::removeBoardPath;
using NRV::GWX::User;
using NRV::Testing::AccountsFixture;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

const char* const MD5_HASH = "$1$salt$0123456789abcdefghijkl";
const char* const DES_HASH = "abcdefghijklm";

// The cases trace the rule the shown names follow: 1 to 32 characters (32 'a' passes, 33 fails),
// drawn only from ASCII letters, digits, dot, hyphen and underscore. A name must not start with a
// hyphen and must not be "." or "..", though a leading dot as in ".profile" is allowed. A space,
// "@", "/", ":", a newline or a multi-byte character makes it invalid.
TEST(UserRules, AccountNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"admin", true},
        {"Jo.Smith_2-x", true},
        {"a", true},
        {".profile", true},
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"", false},
        {"-admin", false},
        {".", false},
        {"..", false},
        {"jo smith", false},
        {"jo@site", false},
        {"../etc", false},
        {"bob:x", false},
        {"bob\n", false},
        {"j\xc3\xb6rg", false},
    };
    // The streamed name identifies which case failed.
    for (const Case& test : cases) EXPECT_EQ(test.valid, User::isValidName(test.name)) << test.name;
}

// isPasswordHash has a strict mode (usable for login) and a lenient mode (fit to store). "", "*"
// and "!"-prefixed values pass only the lenient check. A "$" form needs exactly three "$" signs,
// so "$1$onlytwo" and the four-"$" value fail both checks.
TEST(UserRules, PasswordFields) {
    struct Case {
        std::string text;
        bool usable;  // strict
        bool storable;  // lenient
    };
    // The 13-character value without "$" and the three-"$" value are the only ones usable as well
    // as storable.
    const Case cases[] = {
        {"", false, true},
        {"*", false, true},
        {"!", false, true},
        {std::string("!") + MD5_HASH, false, true},
        {DES_HASH, true, true},
        {MD5_HASH, true, true},
        {"$6$salt$longer-hash$", false, false},  // four "$"
        {"$1$onlytwo", false, false},
        {"plain-password", false, false},
        // Field and line separators would reshape the shadow file.
        {"$1$a:b$c", false, false},
        {"$1$a$b\nroot::0:", false, false},
        {"abcdefghijk:m", false, false},
    };
    // Each text is checked in both modes, so a value can be storable without being usable.
    for (const Case& test : cases) {
        EXPECT_EQ(test.usable, User::isPasswordHash(test.text, true)) << test.text;
        EXPECT_EQ(test.storable, User::isPasswordHash(test.text, false)) << test.text;
    }
}

class StoredUsers : public AccountsFixture {};

// Commissioning stays needed unless some entry has permission "admin" and a password passing the
// strict check. The cases show that none of the following counts: a "users" value that is not an
// array, a null entry, a "!"-prefixed hash, a non-admin role or a numeric password. An usable
// administrator placed after a user still counts.
TEST_F(StoredUsers, CommissioningIsNeededUntilAnAdministratorHasAUsableHash) {
    const std::string md5 = MD5_HASH;
    // {configuration, needed}
    const std::string cases[][2] = {
        {R"({"users": []})", "true"},
        {R"({})", "true"},
        {R"({"users": {"name": "alice"}})", "true"},
        {R"({"users": [null, {"name": "alice", "permission": "admin", "password": "!"}]})", "true"},
        {R"({"users": [{"name": "alice", "permission": "admin", "password": "!)" + md5 + R"("}]})", "true"},
        {R"({"users": [{"name": "bob", "permission": "user", "password": ")" + md5 + R"("}]})", "true"},
        {R"({"users": [{"name": "ops", "permission": "operators", "password": ")" + md5 + R"("}]})", "true"},
        {R"({"users": [{"name": "alice", "permission": "admin", "password": 5}]})", "true"},
        {R"({"users": [{"name": "bob", "permission": "user", "password": ")" + md5 +
             R"("}, {"name": "alice", "permission": "admin", "password": ")" + md5 + R"("}]})",
         "false"},
        {R"({"users": [{"name": "alice", "permission": "admin", "password": ")" + std::string(DES_HASH) +
             R"("}]})",
         "false"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test[0]);
        // The whole configuration is replaced for each case, so no case sees users stored by the
        // one before.
        storeConfiguration(test[0]);
        EXPECT_EQ(test[1] == "true", User::isCommissioningNeeded());
    }
}

// alice is the only administrator with a usable hash, dave is an administrator whose password is
// "!", and the trailing null entry must be skipped by every count.
TEST_F(StoredUsers, RolesAndCountsOfStoredUsers) {
    const std::string md5 = MD5_HASH;
    storeUsers(R"([{"name": "alice", "permission": "admin", "password": ")" + md5 +
               R"("}, {"name": "dave", "permission": "admin", "password": "!"},
                  {"name": "bob", "permission": "user", "password": "!"}, null])");
    EXPECT_TRUE(User::getRoleOf("alice").isAdmin());
    EXPECT_TRUE(User::getRoleOf("bob").isUser());
    EXPECT_TRUE(User::getRoleOf("nobody").isNone());
    // The argument names an administrator left out of the count: "" leaves none out and gives 1
    // (alice only, since dave's "!" does not count), while leaving out alice gives 0.
    EXPECT_EQ(1u, User::countEnabledAdministrators(""));
    EXPECT_EQ(0u, User::countEnabledAdministrators("alice"));
    // Counting by role ignores the password, so the disabled dave still makes 2.
    EXPECT_EQ(2u, User::countUsersWithRole("admin"));
    EXPECT_EQ("users/bob", User::userPath("bob"));

    // clearAll empties only the in-memory list: the disk keeps all four entries, null included,
    // while commissioning reads memory and becomes needed again.
    User::clearAll();
    EXPECT_EQ(Json::Value(Json::arrayValue), storedUsersInMemory());
    EXPECT_EQ(4u, storedUsersOnDisk().size()) << "clearAll saves nothing";
    EXPECT_TRUE(User::isCommissioningNeeded());
}

// The passwd file gives alice "x" and bob a hash directly in his field, while shadow gives alice a
// hash and bob "!". The expected results show that a shadow hash is preferred, a hash in the
// passwd field is used when shadow has none, and an account with no system entry keeps its stored
// value.
TEST_F(StoredUsers, ImportTakesTheSystemHashesIntoMemoryOnly) {
    // alice's hash is in shadow, bob's in the passwd field itself; carol has
    // no system account and keeps what is stored.
    writeBoardFile("/var/config/passwd",
                   std::string(PASSWD_DEFAULT) + "alice:x:1000:1000:alice:/home/alice:/bin/bash\n" +
                       "bob:" + DES_HASH + ":1001:1001:bob:/home/bob:/bin/false\n",
                   0640);
    writeBoardFile("/var/config/shadow",
                   std::string(SHADOW_DEFAULT) + "alice:" + MD5_HASH + ":19000:0:99999:7:::\n" +
                       "bob:!:19000:0:99999:7:::\n",
                   0000);
    const char* const users = R"([
        {"name": "alice", "permission": "admin", "password": "!"},
        {"name": "bob", "permission": "user", "password": "!"},
        {"name": "carol", "permission": "user", "password": "$1$keep$stored"}])";
    storeUsers(users);

    // Import must report success before the in-memory records are inspected.
    ASSERT_TRUE(User::importSystemPasswordHashes());
    const Json::Value imported = storedUsersInMemory();
    EXPECT_EQ(MD5_HASH, imported[0]["password"].asString()) << compactJson(imported);
    EXPECT_EQ(DES_HASH, imported[1]["password"].asString());
    EXPECT_EQ("$1$keep$stored", imported[2]["password"].asString());
    // alice now holds a usable administrator hash in memory, which ends commissioning.
    EXPECT_FALSE(User::isCommissioningNeeded());
    // The import changes memory only, so the disk still holds the records exactly as stored.
    EXPECT_EQ(parseJson(users), storedUsersOnDisk()) << "the caller saves";
}

// Disabling or demoting the last enabled administrator is refused, enabling needs a real hash
// behind the "!", and renaming is refused. Disabling prefixes the hash with "!" and enabling
// strips it.
TEST_F(StoredUsers, UpdateKeepsOneEnabledAdministratorAndTheName) {
    const std::string md5 = MD5_HASH;
    // alice is the only enabled administrator, dave is an administrator disabled by a "!" in front
    // of a real hash, and bob never had a password.
    const std::string stored = R"([{"name": "alice", "permission": "admin", "password": ")" + md5 +
                               R"("}, {"name": "dave", "permission": "admin", "password": "!)" + md5 +
                               R"("}, {"name": "bob", "permission": "user", "password": "!"}])";
    // Two enabled administrators, so either may be disabled or demoted.
    const std::string secondAdmin = R"([{"name": "alice", "permission": "admin", "password": ")" + md5 +
                                    R"("}, {"name": "erin", "permission": "admin", "password": ")" + md5 +
                                    R"("}])";
    struct Case {
        std::string users;
        int user;  // index in users
        std::string change;
        int code;  // 0: accepted
        std::string text;
        std::string password;  // afterwards, when accepted
    };
    // The two refusals of each kind differ only in whether the change also carries a password
    // field, and each gets its own 405 text. Accepted cases record the password left afterwards:
    // disabling alice in secondAdmin gives "!" plus the hash, and enabling dave gives back the
    // bare hash.
    const Case cases[] = {
        {stored, 0, R"({"enabled": false})", 405,
         "Failed to disable the user. At least one local administrator must be enabled.", ""},
        {stored, 0, R"({"enabled": false, "password": ")" + md5 + R"("})", 405,
         "User can not be disabled. Last local administrator", ""},
        {secondAdmin, 0, R"({"enabled": false})", 0, "", "!" + md5},
        {stored, 2, R"({"enabled": true})", 405,
         "User cannot be enabled as the user password has not been set. Please change the user's password, the "
         "user will be enabled automatically.",
         ""},
        {stored, 2, R"({"enabled": true, "password": "!"})", 405,
         "User can not be enabled. Please set the password (will be automatically enabled)", ""},
        {stored, 1, R"({"enabled": true})", 0, "", md5},
        {stored, 0, R"({"permission": "user"})", 405,
         "Failed to change the user role. At least one local user with administrator role must be present in the "
         "system.",
         ""},
        {stored, 0, R"({"permission": "admin", "firstName": "Alice"})", 0, "", md5},
        {secondAdmin, 0, R"({"permission": "user"})", 0, "", md5},
        {stored, 0, R"({"name": "root"})", 405, "User can not update their name", ""},
        {stored, 0, R"({"name": "alice"})", 0, "", md5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.change);
        storeUsers(test.users);
        // The User is built from the freshly stored record at the case's index, and applyUpdate is
        // given the collection path "users".
        User user(storedUsersInMemory()[test.user]);
        const bool accepted = user.applyUpdate("users", parseJson(test.change));
        EXPECT_EQ(test.code == 0, accepted);
        if (test.code != 0) {
            EXPECT_EQ(test.code, user.getErrorCode());
            EXPECT_EQ(test.text, user.getError());
        } else {
            // The password check shows the enable and disable prefix handling; a role or profile
            // change leaves the hash as it was.
            EXPECT_EQ(test.password, user.getPassword());
        }
    }
}

// A record without "__v" is valid with only name, password and permission. A record with "__v": 2
// must also carry "enabled" and the profile keys. A bad name or hash gives 500, and a wrongly
// typed property gives 400.
TEST_F(StoredUsers, ValidationOfRecords) {
    // Every profile key with an empty value, spliced into the records as extra members.
    const std::string profile =
        R"("firstName": "", "lastName": "", "title": "", "division": "", "employeeId": "", "address": "",
           "city": "", "state": "", "postalCode": "", "country": "", "workPhone": "", "mobilePhone": "",
           "email": "")";
    struct Case {
        std::string record;
        int code;  // 0: valid
        std::string text;
    };
    // The case with code -1 is expected to be invalid but its code and text are not compared. The
    // missing-property messages follow each other without a separator.
    const Case cases[] = {
        {R"({"name": "bob", "password": "!", "permission": "user"})", 0, ""},
        {R"({"name": "bob", "password": "!", "permission": "user", "__v": 2, )" + profile + "}", 0, ""},
        {R"({"name": "-bob", "password": "!", "permission": "user"})", 500,
         "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and "
         "must not start with a hyphen character."},
        {R"({"name": "bob", "password": "$1$two-dollars-only", "permission": "user"})", 500, "Invalid Password Hash"},
        {R"({"name": "bob", "password": "!", "permission": 3})", 400, "[permission] must be a string"},
        {R"({"name": "bob", "password": "!", "permission": "user", "__v": 2, "enabled": true, )" + profile + "}",
         -1, ""},
        {R"({"name": "bob", "password": "!", "permission": "user", "__v": 2})", 400,
         "[enabled] property is not set[firstName] property is not set"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.record);
        User user(parseJson(test.record));
        EXPECT_EQ(test.code == 0, user.isValid());
        // Only positive codes have an expected code and text to compare.
        if (test.code > 0) {
            EXPECT_EQ(test.code, user.getErrorCode());
            EXPECT_EQ(test.text, user.getError());
        }
    }
}

// The last-login file with one record per uid, each holding its time and a
// terminal name.
std::string lastLogFile(const std::vector<int32_t>& times) {
    // The file is sized at one record per entry of times, zero-filled. The time is copied in host
    // byte order into the first four bytes of the record, and byte 4 gets a terminal character.
    // For example, {0, login, login} yields three records, and uid 0's record keeps time 0 despite
    // its terminal byte.
    std::string content(times.size() * User::LASTLOG_RECORD_SIZE, '\0');
    for (std::size_t uid = 0; uid < times.size(); ++uid) {
        std::memcpy(&content[uid * User::LASTLOG_RECORD_SIZE], &times[uid], sizeof(int32_t));
        content[uid * User::LASTLOG_RECORD_SIZE + 4] = 'p';
    }
    return content;
}

// A record with time 0 and an uid past the end of the file both read as "never", as does a missing
// file. A name with no account gives "unknown". Any other record gives its time as local date text
// in format 1.
TEST_F(StoredUsers, LastLoginRecords) {
    // Accounts with uids 0, 2 and 5; the file holds records for uids 0 to 2.
    writeBoardFile("/var/config/passwd",
                   "root:x:0:0::/:/bin/bash\nann:x:2:2::/:/bin/false\nfar:x:5:5::/:/bin/false\n", 0640);
    const int32_t login = 1700000000;
    // Records exist only for uids 0 to 2, so far (uid 5) lies past the end.
    const std::string file = lastLogFile({0, login, login});
    struct Case {
        std::string name;
        bool fileExists;
        std::string answer;  // "date" for the login's date text
    };
    const Case cases[] = {
        {"ann", true, "date"},      {"root", true, "never"},  // a record whose time is 0
        {"far", true, "never"},                                // beyond the end of the file
        {"nobody", true, "unknown"}, {"ann", false, "never"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The file is removed before every case so the missing-file case starts clean and the
        // others rewrite it.
        removeBoardPath(User::LASTLOG_FILE);
        if (test.fileExists) writeBoardFile(User::LASTLOG_FILE, file);
        std::string expected = test.answer;
        if (expected == "date") {
            const std::time_t time = login;
            // The expected text uses the same local-time conversion and format 1, so the test
            // holds in any time zone.
            std::tm tm{};
            ::localtime_r(&time, &tm);
            expected = NRV::Text::date(tm, 1);
        }
        EXPECT_EQ(expected, User::getLastLoginDate(test.name));
    }

    // Blanking touches only its own record, and only records that exist.
    writeBoardFile(User::LASTLOG_FILE, file);
    // A negative uid and uids 3 and 5, which lie past the three records, must leave the file byte
    // for byte unchanged.
    for (const int uid : {-1, 3, 5}) User::clearLastLogin(uid);
    EXPECT_EQ(file, readBoardFile(User::LASTLOG_FILE));
    User::clearLastLogin(1);
    std::string blanked = file;
    // Only the second record, bytes LASTLOG_RECORD_SIZE to twice that, is zeroed, terminal byte
    // included.
    blanked.replace(User::LASTLOG_RECORD_SIZE, User::LASTLOG_RECORD_SIZE, User::LASTLOG_RECORD_SIZE, '\0');
    EXPECT_EQ(blanked, readBoardFile(User::LASTLOG_FILE));
    removeBoardPath(User::LASTLOG_FILE);
    // Clearing with the file absent must not create it; modeOf gives -1 for a path that does not
    // exist.
    User::clearLastLogin(1);
    EXPECT_EQ(-1, modeOf(User::LASTLOG_FILE)) << "never created";
}

}  // namespace
