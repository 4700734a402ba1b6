// Reading, editing and removing users through the controller: what each
// caller may see and change, what the account files become, and that a
// change whose account files or save fail is taken back whole.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <nrv/System.h>
#include <nrv/Text.h>

#include "AccountsFixture.h"
#include "controllers/system/User.h"
#include "controllers/system/UsersController.h"
#include "session/Aas.h"

using NRV::Testing::removeBoardPath;
using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::User;
using NRV::GWX::UsersController;
using NRV::Testing::AccountsFixture;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// A three-"$" hash that the stored-password checks accept as usable.
const char* const MD5 = "$1$salt$0123456789abcdefghijkl";
const int32_t BOB_LAST_LOGIN = 1700000000;
// A shadow last-change value counted in days, so the expected date multiplies it by 86400 seconds
// and formats it in UTC.
const int32_t BOB_PASSWORD_DAY = 19000;

// Builds comma-led JSON members for every profile key, all empty except firstName. For example,
// profile("first bob") gives `, "firstName": "first bob"` followed by the other keys with "".
std::string profile(const std::string& firstName) {
    std::string text;
    for (const std::string& key : User::profileKeys())
        text += ", \"" + key + "\": \"" + (key == "firstName" ? firstName : "") + "\"";
    return text;
}

// A complete version-2 record whose creationDate is fixed, so the tests can check that edits never
// change it.
std::string record(const std::string& name, const std::string& role, const std::string& password) {
    return R"({"name": ")" + name + R"(", "permission": ")" + role + R"(", "password": ")" + password +
           R"(", "__v": 2, "creationDate": 1600000000)" + profile("first " + name) + "}";
}

// The request of a logged-in caller.
Json::Value requestOf(const std::string& user, const std::string& role) {
    // Only the session part of a request is filled: user name, permission, a client address and a
    // non-IPC flag.
    Json::Value request(Json::objectValue);
    Json::Value& session = request["session"];
    session["user"] = user;
    session["permission"] = role;
    session["address"] = "10.0.0.9";
    session["isipcuser"] = false;
    return request;
}

// Local time is used for creation and login dates, and UTC for the password-change day.
std::string dateOf(int64_t seconds, bool local, int format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (local)
        ::localtime_r(&time, &tm);
    else
        ::gmtime_r(&time, &tm);
    return NRV::Text::date(tm, format);
}

// A last-login file with one time per uid (the rest of each record blank).
void writeLastLog(const std::map<int, int32_t>& times, int records) {
    // The file holds `records` zeroed records and each given uid's time sits in its own record.
    // 1010 records cover uids 0 to 1009, which must include the uids the account sync assigned.
    std::string content(static_cast<std::size_t>(records) * User::LASTLOG_RECORD_SIZE, '\0');
    for (const auto& entry : times) {
        std::memcpy(&content[static_cast<std::size_t>(entry.first) * User::LASTLOG_RECORD_SIZE], &entry.second,
                    sizeof entry.second);
        content[static_cast<std::size_t>(entry.first) * User::LASTLOG_RECORD_SIZE + 4] = 't';  // terminal
    }
    writeBoardFile(User::LASTLOG_FILE, content);
}

int32_t lastLogTime(int uid) {
    const std::string content = readBoardFile(User::LASTLOG_FILE);
    int32_t time = 0;
    // The time is read back from the first four bytes of the uid's record, as written by
    // writeLastLog.
    std::memcpy(&time, &content[static_cast<std::size_t>(uid) * User::LASTLOG_RECORD_SIZE], sizeof time);
    return time;
}

// alice and dave administrators, bob a user, and nopw a user who never had
// a password; every account written, bob with a password date and a login.
class UsersRequests : public AccountsFixture {
protected:
    // The records are stored and written to the system account files. bob's shadow line is then
    // rewritten, replacing the "-1" last-change field that the sync is expected to write with
    // BOB_PASSWORD_DAY. If that line is not found, find returns npos and replace throws, so the
    // setup fails loudly.
    void SetUp() override {
        AccountsFixture::SetUp();
        storeUsers("[" + record("alice", "admin", MD5) + ", " + record("dave", "admin", MD5) + ", " +
                   record("bob", "user", MD5) + ", " + record("nopw", "user", "!") + "]");
        ASSERT_TRUE(User::syncSystemAccounts());
        std::string shadow = readBoardFile("/var/config/shadow");
        const std::string bobLine = std::string("bob:") + MD5 + ":-1:";
        writeBoardFile("/var/config/shadow",
                       shadow.replace(shadow.find(bobLine), bobLine.size(),
                                      std::string("bob:") + MD5 + ":" + std::to_string(BOB_PASSWORD_DAY) + ":"),
                       0000);
        // Only bob has a login time; every other uid's record reads as time 0.
        writeLastLog({{User::getUid("bob"), BOB_LAST_LOGIN}}, 1010);
    }

    // Returns a null value when no stored record has the name, which the removal test relies on.
    Json::Value storedUser(const std::string& name) {
        for (const Json::Value& user : storedUsersInMemory())
            if (user["name"].asString() == name) return user;
        return Json::Value();
    }

    UsersController controller;
};

TEST_F(UsersRequests, ReadingNeverShowsThePasswordAndOthersThanAdministratorsSeeOnlyTheirOwnRecord) {
    struct Case {
        std::string user;
        std::string role;
        std::string path;
        int code;
        std::string answer;  // names of the listed records, one record's name, a value, or the error
    };
    // An administrator sees every record in stored order, by name or by index. A user or guest
    // gets his own record whatever the path names, and a caller without a record gets an empty
    // list or a 404. A path naming the password is 404 for everyone. Each error text begins with a
    // space.
    const Case cases[] = {
        {"alice", "admin", "users", 200, "alice,dave,bob,nopw"},
        {"alice", "admin", "users/bob", 200, "bob"},
        {"alice", "admin", "users/2", 200, "bob"},
        {"alice", "admin", "users/bob/firstName", 200, "first bob"},
        {"alice", "admin", "users/bob/password", 404, " [users/bob/password] data not found"},
        {"alice", "admin", "users/2/password", 404, " [users/2/password] data not found"},
        {"bob", "user", "users", 200, "bob"},
        {"bob", "user", "users/alice", 200, "bob"},
        {"bob", "user", "users/nobody", 200, "bob"},
        {"bob", "guest", "users/0/firstName", 200, "first bob"},
        {"bob", "user", "users/alice/password", 404, " [users/alice/password] data not found"},
        {"carol", "user", "users", 200, ""},
        {"carol", "user", "users/bob", 404, " [users/bob] data not found"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.user + " " + test.path);
        const Response& answer = controller.get(UserRole(test.role), test.path, requestOf(test.user, test.role));
        // The code is asserted so that a wrong answer stops the case before its result is
        // inspected.
        ASSERT_EQ(test.code, answer.getCode()) << compactJson(answer);
        if (test.code != 200) {
            EXPECT_EQ(test.answer, answer.getErrorText());
            continue;
        }
        const Json::Value& result = answer.getResult();
        // No "password" key may appear anywhere in the result, list or single record.
        EXPECT_EQ(std::string::npos, compactJson(result).find("\"password\"")) << compactJson(result);
        if (result.isArray()) {
            std::vector<std::string> names;
            for (const Json::Value& user : result) names.push_back(user["name"].asString());
            EXPECT_EQ(test.answer, NRV::Text::join(names, ","));
        } else if (result.isObject()) {
            EXPECT_EQ(test.answer, result["name"].asString());
        } else {
            EXPECT_EQ(test.answer, result.asString());
        }
    }
}

// "enabled", "passwordChangedDate" and "lastLoginDate" are not stored fields; they are derived
// from the password, the shadow day and the last-login record.
TEST_F(UsersRequests, ReadingComputesTheEnabledStateAndTheDates) {
    const Response& answer = controller.get(UserRole::admin(), "users", requestOf("alice", "admin"));
    ASSERT_EQ(200, answer.getCode());
    const Json::Value& users = answer.getResult();
    ASSERT_EQ(4u, users.size());
    // alice: enabled, no password date, a login record of time 0.
    EXPECT_TRUE(users[0]["enabled"].asBool());
    EXPECT_EQ("never", users[0]["passwordChangedDate"].asString());
    EXPECT_EQ("never", users[0]["lastLoginDate"].asString());
    EXPECT_EQ(dateOf(1600000000, true, 1), users[0]["creationDate"].asString());
    // bob: the day of his shadow entry and the time of his record.
    EXPECT_EQ(dateOf(int64_t(BOB_PASSWORD_DAY) * 86400, false, 0), users[2]["passwordChangedDate"].asString());
    EXPECT_EQ(dateOf(BOB_LAST_LOGIN, true, 1), users[2]["lastLoginDate"].asString());
    // nopw's "!" password reads as disabled.
    EXPECT_FALSE(users[3]["enabled"].asBool());
    EXPECT_EQ("never", users[3]["passwordChangedDate"].asString());
}

TEST_F(UsersRequests, EditsFollowTheCallerRoleAndTheAccountRules) {
    struct Case {
        std::string user;
        std::string role;
        std::string path;
        std::string body;
        int code;
        std::string error;
        std::string edited;    // whose record to look at afterwards
        std::string password;  // his stored password afterwards
        std::string permission;
        std::string firstName;
    };
    const std::string md5 = MD5;
    // Demoting dave is allowed because alice stays an administrator, while alice may not change
    // her own role even though another administrator exists. Resending her own role is accepted.
    // The "users/alice" case with only firstName shows that alice's record stays untouched when
    // bob is the caller.
    const Case cases[] = {
        // An administrator disables another user: "!" in the record and in shadow.
        {"alice", "admin", "users/bob", R"({"enabled": false})", 200, "", "bob", "!" + md5, "user", "first bob"},
        {"alice", "admin", "users/dave", R"({"permission": "user", "lastName": "D"})", 200, "", "dave", md5, "user",
         "first dave"},
        {"alice", "admin", "users/alice", R"({"permission": "user"})", 405, "User cannot modify own role.", "alice",
         md5, "admin", "first alice"},
        {"alice", "admin", "users/alice", R"({"permission": "admin", "firstName": "Al"})", 200, "", "alice", md5,
         "admin", "Al"},
        // Whatever the path and body say, a user edits his own record and
        // keeps his role and enabled state.
        {"bob", "user", "users/alice", R"({"permission": "admin", "enabled": false, "firstName": "Bobby"})", 200, "",
         "bob", md5, "user", "Bobby"},
        {"bob", "user", "users/alice", R"({"firstName": "Bobby"})", 200, "", "alice", md5, "admin", "first alice"},
        {"alice", "admin", "users/nopw", R"({"enabled": true})", 405,
         "User cannot be enabled as the user password has not been set. Please change the user's password, the "
         "user will be enabled automatically.",
         "nopw", "!", "user", "first nopw"},
        {"alice", "admin", "users/bob", R"({"name": "robert"})", 405, "User can not update their name", "bob", md5,
         "user", "first bob"},
        {"alice", "admin", "users/bob", R"({"newPassword": "x"})", 400, "Password must be provided, cannot update.",
         "bob", md5, "user", "first bob"},
        // The stored password and dates are never taken from a request.
        {"alice", "admin", "users/bob", R"({"password": "$1$a$b", "creationDate": 1})", 200, "", "bob", md5, "user",
         "first bob"},
        {"alice", "admin", "users", R"({"firstName": "x"})", 404, "Path does not lead to a Model", "bob", md5, "user",
         "first bob"},
        {"alice", "admin", "users/9", R"({"firstName": "x"})", 500, "Path [users/9] led to an empty user", "bob", md5,
         "user", "first bob"},
        {"carol", "user", "users/bob", R"({"firstName": "x"})", 500, "Path [users/bob] led to an empty user", "bob",
         md5, "user", "first bob"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.user + " " + test.path + " " + test.body);
        // SetUp runs again so each case starts from the four stored users and rewritten account
        // files. Clearing the modified flag lets the later check show that the edit was saved and
        // left nothing pending.
        SetUp();
        Database::instance().setModified(false);
        const Response& answer =
            controller.edit(UserRole(test.role), test.path, parseJson(test.body), requestOf(test.user, test.role));
        EXPECT_EQ(test.code, answer.getCode()) << compactJson(answer);
        if (test.code != 200) {
            EXPECT_EQ(test.error, answer.getErrorText());
        }
        const Json::Value user = storedUser(test.edited);
        EXPECT_EQ(test.password, user["password"].asString());
        EXPECT_EQ(test.permission, user["permission"].asString());
        EXPECT_EQ(test.firstName, user["firstName"].asString());
        // Every case, refused or not, must leave the creation date untouched.
        EXPECT_EQ(1600000000u, user["creationDate"].asUInt64());
        // Saved at once, and nothing left pending.
        EXPECT_EQ(compactJson(storedUsersInMemory()), compactJson(storedUsersOnDisk()));
        EXPECT_FALSE(Database::instance().isModified());
        std::string shadow = readBoardFile("/var/config/shadow");
        // The shadow line must carry the same password as the record, so a disable writes the "!"
        // prefix to both.
        EXPECT_NE(std::string::npos, shadow.find(test.edited + ":" + test.password + ":")) << shadow;
    }
}

// Self-deletion is refused, and any path other than one naming an existing record is 404. A
// removal clears the user from every account file, deletes his home and zeroes his login record.
// The last administrator with a password cannot be removed.
TEST_F(UsersRequests, RemovalTakesTheAccountHomeAndLoginRecord) {
    struct Case {
        std::string user;
        std::string path;
        int code;
        std::string error;
    };
    // After each refusal all four records must still be on disk.
    const Case refusals[] = {
        {"alice", "users/alice", 405, "It is forbidden to delete yourself."},
        {"alice", "users/bob/firstName", 404, "Path does not lead to a Model"},
        {"alice", "users/9", 404, "Path does not lead to a Model"},
        {"alice", "users", 404, "Path does not lead to a Model"},
    };
    for (const Case& test : refusals) {
        SCOPED_TRACE(test.path);
        const Response& answer = controller.remove(UserRole::admin(), test.path, requestOf(test.user, "admin"));
        EXPECT_EQ(test.code, answer.getCode());
        EXPECT_EQ(test.error, answer.getErrorText());
        EXPECT_EQ(4u, storedUsersOnDisk().size());
    }

    const int daveUid = User::getUid("dave");
    const int bobUid = User::getUid("bob");
    // dave and bob both get login records, so the test can show that only dave's is cleared.
    writeLastLog({{daveUid, 1650000000}, {bobUid, BOB_LAST_LOGIN}}, 1010);
    ASSERT_EQ(200, controller.remove(UserRole::admin(), "users/dave", requestOf("alice", "admin")).getCode());
    EXPECT_TRUE(storedUser("dave").isNull());
    EXPECT_EQ(3u, storedUsersOnDisk().size());
    // No account or access file may still name dave, and the sudo group line must end up with
    // alice alone.
    for (const char* file : {"/var/config/passwd", "/var/config/shadow", "/var/config/group", "/var/config/gshadow",
                             "/var/config/user.list", "/var/run/config/ssh_pam_access.conf"})
        EXPECT_EQ(std::string::npos, readBoardFile(file).find("dave")) << file;
    EXPECT_NE(std::string::npos, readBoardFile("/var/config/group").find("sudo:x:27:alice\n"));
    // dave's home directory is gone while bob's remains with mode 0750.
    EXPECT_EQ(-1, modeOf("/home/dave"));
    EXPECT_EQ(0750, modeOf("/home/bob"));
    EXPECT_EQ(0, lastLogTime(daveUid));
    EXPECT_EQ(BOB_LAST_LOGIN, lastLogTime(bobUid));

    // alice is now the last administrator with a password.
    const Response& last = controller.remove(UserRole::admin(), "users/alice", requestOf("", "admin"));
    EXPECT_EQ(405, last.getCode());
    EXPECT_EQ("Failed to delete the user. At least one local user with administrator role must be present in the "
              "system.",
              last.getErrorText());
}

// With the default group file or the database file removed, an edit, an add and a removal are each
// expected to answer 500 and to leave memory as it was.
TEST_F(UsersRequests, AChangeWhoseAccountsOrSaveFailIsTakenBack) {
    const Json::Value before = storedUsersInMemory();
    const std::string passwd = readBoardFile("/var/config/passwd");
    const Json::Value newUser = parseJson(record("erin", "user", "!"));
    struct Case {
        const char* name;
        const char* brokenFile;
        std::string text;
    };
    const Case cases[] = {
        {"accounts", NRV::GWX::SystemAccountFiles::DEFAULT_GROUP_PATH, "Failed to update the system account files"},
        {"save", "/var/config/db.json", "Failed to save the users"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // SetUp restores the users and files before the file for this case is removed.
        SetUp();
        const std::string kept = readBoardFile(test.brokenFile);
        removeBoardPath(test.brokenFile);
        const Json::Value request = requestOf("alice", "admin");
        // All three calls run against the same broken file before any answer is checked.
        const Response* answers[] = {
            &controller.edit(UserRole::admin(), "users/bob", parseJson(R"({"enabled": false})"), request),
            &controller.add(UserRole::admin(), "users", newUser, request),
            &controller.remove(UserRole::admin(), "users/bob", request),
        };
        for (const Response* answer : answers) {
            EXPECT_EQ(500, answer->getCode());
            EXPECT_EQ(test.text, answer->getErrorText());
            // Memory must be back to its starting state after each failed call.
            EXPECT_EQ(compactJson(before), compactJson(storedUsersInMemory()));
        }
        // The file is put back with mode 0600 before the disk is compared.
        writeBoardFile(test.brokenFile, kept, 0600);
        EXPECT_EQ(compactJson(before), compactJson(storedUsersOnDisk()));
        // The account files went back to the users as they are.
        EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
    }
}

// A record without "__v" is brought to version 2. It keeps its first name, a non-string profile
// value becomes "", missing profile keys are added empty and a creation date no earlier than the
// start of the call is set. A version-2 record is copied unchanged and a record with an invalid
// name is dropped.
TEST_F(UsersRequests, MigrationBringsVersionOneUsersToVersionTwo) {
    Json::Value destination = parseJson(R"({"users": []})");
    const Json::Value delta = parseJson(R"({"users": [
        {"name": "old", "permission": "user", "password": "!", "firstName": "Olga", "title": 5},
        )" + record("new", "admin", MD5) + R"(,
        {"name": "-bad", "permission": "user", "password": "!"}]})");
    // Whole seconds, to compare with the migrated creationDate.
    const uint64_t before = NRV::System::timeMicros() / 1000000;
    ASSERT_TRUE(controller.migrate(destination, delta));
    const Json::Value& users = destination["users"];
    ASSERT_EQ(2u, users.size()) << compactJson(users);
    EXPECT_EQ(2u, users[0]["__v"].asUInt());
    EXPECT_EQ("Olga", users[0]["firstName"].asString());
    EXPECT_EQ("", users[0]["title"].asString());
    EXPECT_EQ("", users[0]["email"].asString());
    EXPECT_GE(users[0]["creationDate"].asUInt64(), before);
    EXPECT_EQ(delta["users"][1], users[1]);

    // A "users" value that is not an array makes migrate fail, and a delta without "users"
    // succeeds. Neither changes the destination.
    Json::Value untouched = destination;
    EXPECT_FALSE(controller.migrate(untouched, parseJson(R"({"users": {}})")));
    EXPECT_TRUE(controller.migrate(untouched, parseJson(R"({})")));
    EXPECT_EQ(destination, untouched);
}

// A password conversation played from a script of PAM steps; it records the
// answers it was given.
class ScriptedConversation : public NRV::API::AAS {
public:
    // ok is what changePassword returns, done tells the caller the conversation is over, and
    // message and type are the prompt handed back.
    struct Step {
        bool ok;
        bool done;
        std::string message;
        std::string type;
    };
    explicit ScriptedConversation(std::deque<Step> steps) : m_steps(std::move(steps)) {}

    // Each answer is recorded before the next scripted step is played, so answers[0] is whatever
    // the caller sends to start the conversation.
    bool changePassword(const std::string& answer, bool& done, std::string& message, std::string& type) override {
        answers.push_back(answer);
        // Past the script, PAM keeps asking something nobody answers.
        const Step step = m_steps.empty() ? Step{true, false, "Token: ", "question"} : m_steps.front();
        if (!m_steps.empty()) m_steps.pop_front();
        done = step.done;
        message = step.message;
        type = step.type;
        return step.ok;
    }
    // The other operations of the interface are not used by the password change, so each reports
    // failure or no role.
    bool authenticate(const std::string&, bool&, std::string&, std::string&) override { return false; }
    UserRole getRole() const override { return UserRole::none(); }
    bool isRemoteUser() const override { return false; }
    bool openSession() override { return false; }

    std::vector<std::string> answers;

private:
    std::deque<Step> m_steps;
};

TEST(UsersPasswordChange, AnswersThePromptsAndReportsPamFailures) {
    const char* const HIDE = "question; input hide";
    using Step = ScriptedConversation::Step;
    struct Case {
        const char* name;
        std::deque<Step> steps;
        bool changed;
        std::string failure;
        std::vector<std::string> answers;
    };
    // The recorded answers show what runPasswordChange must send. It starts with "", answers a
    // current-password prompt with the old password, and answers each later prompt with the new
    // one; in the second case the call after the info line is expected to send "new" again. A
    // failing step's message becomes the failure text, with "Change password failed!" when it is
    // empty. The empty script never ends, so the run must stop by itself and report failure.
    const Case cases[] = {
        {"the board's prompts",
         {{true, false, "(current) UNIX password: ", HIDE},
          {true, false, "New password: ", HIDE},
          {true, false, "Retype new password: ", HIDE},
          {true, true, "Change password success!", "info"}},
         true,
         "",
         {"", "old", "new", "new"}},
        {"other wording and an info line in between",
         {{true, false, "Enter new UNIX password: ", HIDE},
          {true, false, "Choose well", "info"},
          {true, false, "Retype new UNIX password: ", HIDE},
          {true, true, "", "info"}},
         true,
         "",
         {"", "new", "new", "new"}},
        {"PAM's own error text",
         {{true, false, "(current) UNIX password: ", HIDE}, {false, true, "Authentication token manipulation error",
                                                             "error"}},
         false,
         "Authentication token manipulation error",
         {"", "old"}},
        {"a failure without an error text", {{false, true, "", "info"}}, false, "Change password failed!", {""}},
        {"a conversation that never ends", {}, false, "Change password failed!", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedConversation conversation(test.steps);
        std::string failure;
        EXPECT_EQ(test.changed, UsersController::runPasswordChange(conversation, "old", "new", failure));
        if (!test.changed) {
            EXPECT_EQ(test.failure, failure);
        }
        // An empty expected list means the answers are not compared, as for the endless
        // conversation.
        if (!test.answers.empty()) {
            EXPECT_EQ(test.answers, conversation.answers);
        }
    }
}

}  // namespace
