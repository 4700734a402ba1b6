// User accounts and roles as a remote client manages them: the real
// apiserver behind lighttpd, the administrator seeded as scripts/run seeds
// it, PAM on the root's own service folder and account files. Every change
// is checked in the files the board's logins read.
#include <sys/stat.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "TestJson.h"

namespace {
namespace ApiUsersCases {

using namespace NRV::Testing;

using TestJson::compact;

// Both extra accounts seeded in prepareRoot log in with this password, and both store the same
// hash of it.
const char* const OTHER_PASSWORD = "Other-pw2";
// Each last-login record takes this many bytes, and the record of a uid starts at uid times this
// size.
const std::size_t LASTLOG_RECORD = 292;

// Returns the permission bits, including the setuid, setgid and sticky bits, or -1 when the path
// does not exist. lstat reports a symlink itself instead of following it. A home folder made with
// 0750 gives 0750.
int modeOf(const std::string& boardPath) {
    struct stat info;
    if (::lstat(NRV::Paths::map(boardPath).c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// The line of `name` in an account file, "" when it has none.
std::string lineOf(const std::string& boardPath, const std::string& name) {
    // The leading newline lets the first line match the same pattern as every other line, and the
    // colon after the name keeps "ad" from matching "ada:".
    const std::string content = "\n" + readBoardFile(boardPath);
    const std::size_t start = content.find("\n" + name + ":");
    if (start == std::string::npos) return std::string();
    // For "\nroot:x\nolga:y\n" and "olga", start is 7 and the next newline is at 14, so 6
    // characters from 8 give "olga:y". On a last line with no newline, find returns npos and
    // substr stops at the end of the string.
    return content.substr(start + 1, content.find('\n', start + 1) - start - 1);
}

// Reads the first four bytes of the uid's record in host byte order. memcpy avoids an unaligned
// read. For uid 1001 that is offset 292292. The file must reach that record.
int32_t lastLoginTime(int uid) {
    const std::string content = readBoardFile("/var/log/lastlog");
    int32_t time = 0;
    std::memcpy(&time, &content[static_cast<std::size_t>(uid) * LASTLOG_RECORD], sizeof time);
    return time;
}

// Each test seeds the database before the server starts and checks what the server writes to the
// board's account files.
class ApiUsers : public LoggedInApi {
protected:
    // Each test logs in as whom it needs.
    ApiUsers() : LoggedInApi(loggedOut()) {}

    // The administrator "admin" as scripts/run seeds him, "olga" (a user)
    // and "otto", whose custom role "ops" does not exist yet.
    void prepareRoot() override {
        // The base preparation runs first, so its files exist before db.json is edited. If it
        // failed fatally, nothing is added.
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        ASSERT_TRUE(document["users"].isArray());
        // The hash is computed once, so olga and otto store identical hashes. The shadow
        // expectation below relies on this.
        const std::string hash = passwordHash(OTHER_PASSWORD);
        // otto's role "ops" is not defined yet, so his login fails until a test creates it.
        for (const auto& other : {std::make_pair("olga", "user"), std::make_pair("otto", "ops")}) {
            Json::Value user = newUser(other.first, other.second);
            user["password"] = hash;
            user["__v"] = 2;
            user["creationDate"] = 1600000000;
            document["users"].append(user);
        }
        // The users are appended after the seeded administrator, so admin gets uid 1000, olga 1001
        // and otto 1002.
        writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
    }

    // With logIn false the base class opens no session, and each test logs in explicitly.
    static Settings loggedOut() {
        Settings settings;
        settings.logIn = false;
        return settings;
    }

    // Declaring send here hides the base class's send overloads, so every request in these tests
    // names its session.
    ApiReply send(const std::string& method, const std::string& path, const std::string& session,
                  const std::string& body = "") {
        return sendWith(session, method, path, body);
    }
    // The JSON body is sent compacted. String literals must be wrapped in std::string, because a
    // bare const char* converts to both parameter types and the call would be ambiguous.
    ApiReply send(const std::string& method, const std::string& path, const std::string& session,
                  const Json::Value& body) {
        return sendWith(session, method, path, compact(body));
    }

    // Returns the first stored user with that name, or a null value when there is none. The
    // removal check relies on the null value.
    static Json::Value stored(const std::string& name) {
        const Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        for (const Json::Value& user : document["users"])
            if (user["name"].asString() == name) return user;
        return Json::Value();
    }
};

TEST_F(ApiUsers, AddedUsersGetExactlyTheirAccountLinesAndTakenNamesAreRefused) {
    const std::string admin = login("admin", adminPassword());
    ASSERT_FALSE(admin.empty());
    // The order of these additions fixes uid 1003 for ulla and 1004 for ada, and the file
    // expectations below depend on that.
    for (const auto& user : {std::make_pair("ulla", "user"), std::make_pair("ada", "admin")}) {
        const ApiReply added = send("POST", "users", admin, newUser(user.first, user.second));
        ASSERT_EQ(200, added.reply.status) << added.reply.body;
    }
    const std::string invalidName =
        "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and must "
        "not start with a hyphen character.";
    // A name already taken and a reserved name get 405. A name starting with a hyphen, or one that
    // is just dots, gets 500 and the syntax message.
    const struct {
        const char* name;
        int status;
        std::string error;
    } refusals[] = {
        {"ulla", 405, "User name reserved or already in use."},
        {"root", 405, "User name reserved or already in use."},
        {"-x", 500, invalidName},
        {"..", 500, invalidName},
    };
    for (const auto& refusal : refusals) {
        const ApiReply answer = send("POST", "users", admin, newUser(refusal.name, "user"));
        EXPECT_EQ(refusal.status, answer.reply.status) << refusal.name;
        EXPECT_EQ(refusal.error, answer.envelope["error"].asString()) << refusal.name;
    }

    // The files, line by line: the board's accounts, then one account per
    // stored user in order (admin 1000, olga 1001, otto 1002, then the new ones).
    const Json::Value rules = parseJsonBody(readBoardFile("/var/config/db.json"))["passwordComplexityRules"];
    // A maximum age of 0 is written as 99999. With rules of 0 and 0, each line ends in
    // ":0:99999:7:::".
    const std::string minDays = std::to_string(rules["minPasswordAge"].asUInt());
    const unsigned maxAge = rules["maxPasswordAge"].asUInt();
    const std::string maxDays = std::to_string(maxAge == 0 ? 99999 : maxAge);
    // Only administrators (admin and ada) get /bin/bash, and each uid equals its gid.
    EXPECT_EQ(readBoardFile("/etc/passwd.default") +
                  "admin:x:1000:1000:admin:/home/admin:/bin/bash\n"
                  "olga:x:1001:1001:olga:/home/olga:/bin/false\n"
                  "otto:x:1002:1002:otto:/home/otto:/bin/false\n"
                  "ulla:x:1003:1003:ulla:/home/ulla:/bin/false\n"
                  "ada:x:1004:1004:ada:/home/ada:/bin/bash\n",
              readBoardFile("/var/config/passwd"));
    // The seeded administrator keeps the day of his entry; the others have
    // none yet. The password ages come from the rules.
    const std::string ages = ":" + minDays + ":" + maxDays + ":7:::";
    // Only the start and the end of the seeded administrator's line are checked, because the day
    // field between them is kept from seeding.
    const std::string adminLine = lineOf("/var/config/shadow", "admin");
    EXPECT_EQ(0u, adminLine.find("admin:" + stored("admin")["password"].asString() + ":")) << adminLine;
    // If ages ends the line, its last occurrence starts exactly at the line length minus its own
    // length.
    EXPECT_EQ(adminLine.size() - ages.size(), adminLine.rfind(ages)) << adminLine;
    const std::string otherHash = stored("olga")["password"].asString();
    // Accounts added through the API have "!" in place of a hash and are shown as disabled below.
    // Seeded users get -1 as their day field.
    EXPECT_EQ(readBoardFile("/etc/shadow.default") + adminLine + "\n" + "olga:" + otherHash + ":-1" + ages + "\n" +
                  "otto:" + otherHash + ":-1" + ages + "\n" + "ulla:!:-1" + ages + "\n" + "ada:!:-1" + ages + "\n",
              readBoardFile("/var/config/shadow"));

    // The board's groups with the administrators in sudo (and root), then
    // one private group per user.
    std::string group;
    // The defaults are copied in order. Empty pieces from the split, such as the one after the
    // final newline, are dropped.
    for (const std::string& line : NRV::Text::split(readBoardFile("/etc/group.default"), '\n')) {
        if (line.empty()) continue;
        // The administrators are appended directly to the default sudo and root lines, so those
        // lines must end with an empty member list.
        if (line.compare(0, 5, "sudo:") == 0 || line.compare(0, 5, "root:") == 0)
            group += line + "admin,ada\n";
        else
            group += line + "\n";
    }
    // Each user gets a private group whose gid equals its uid and which has no members.
    group += "admin:x:1000:\nolga:x:1001:\notto:x:1002:\nulla:x:1003:\nada:x:1004:\n";
    EXPECT_EQ(group, readBoardFile("/var/config/group"));
    EXPECT_EQ("sudo:*::admin,ada", lineOf("/var/config/gshadow", "sudo"));
    EXPECT_EQ("ulla:*::", lineOf("/var/config/gshadow", "ulla"));
    // Administrators are allowed in the SSH access rules and every other account is denied, in
    // storage order.
    EXPECT_EQ("+ : admin : ALL\n- : olga : ALL\n- : otto : ALL\n- : ulla : ALL\n+ : ada : ALL\n",
              readBoardFile("/var/run/config/ssh_pam_access.conf"));
    // Unlike the other files, the user list is sorted by name.
    EXPECT_EQ("ada\nadmin\nolga\notto\nulla\n", readBoardFile("/var/config/user.list"));
    const struct {
        const char* path;
        int mode;
    } modes[] = {
        {"/var/config/passwd", 0640}, {"/var/config/shadow", 0000},   {"/var/config/group", 0644},
        {"/var/config/gshadow", 0400}, {"/var/config/user.list", 0600}, {"/var/run/config/ssh_pam_access.conf", 0640},
        {"/home/ulla", 0750},         {"/home/ada", 0750},
    };
    // modeOf returns -1 for a missing file, so a missing file fails here instead of passing
    // silently.
    for (const auto& file : modes) EXPECT_EQ(file.mode, modeOf(file.path)) << file.path;

    // What GET shows: the enabled state and the dates, never the password.
    const ApiReply list = send("GET", "users", admin);
    ASSERT_EQ(200, list.reply.status);
    // The raw body is searched, so a password key at any depth fails the test.
    EXPECT_EQ(std::string::npos, list.reply.body.find("\"password\"")) << list.reply.body;
    ASSERT_EQ(5u, list.envelope["result"].size());
    for (const Json::Value& user : list.envelope["result"]) {
        const std::string name = user["name"].asString();
        // Only the two accounts created without a password (marked "!") are disabled.
        EXPECT_EQ(name != "ulla" && name != "ada", user["enabled"].asBool()) << name;
        for (const char* date : {"creationDate", "passwordChangedDate", "lastLoginDate"})
            EXPECT_TRUE(user[date].isString() && !user[date].asString().empty()) << name << " " << date;
    }
    // Results follow storage order, so index 3 is ulla, whose password was never set.
    EXPECT_EQ("never", list.envelope["result"][3]["passwordChangedDate"].asString());
    // There is no route that reads a password, so the server answers 404.
    EXPECT_EQ(404, send("GET", "users/olga/password", admin).reply.status);
}

TEST_F(ApiUsers, TheSeededAdministratorChangesHisPasswordAtTheBoardsPrompts) {
    const std::string admin = login("admin", adminPassword());
    ASSERT_FALSE(admin.empty());
    const std::string oldHash = stored("admin")["password"].asString();

    Json::Value wrong(Json::objectValue);
    wrong["password"] = "not-it";
    wrong["newPassword"] = "New-pw-3";
    const ApiReply refused = send("PUT", "users/admin", admin, wrong);
    // A wrong current password is refused and must leave the stored hash unchanged. The later
    // inequality is checked only against the first hash.
    EXPECT_EQ(400, refused.reply.status);
    EXPECT_EQ("Change password failed!", refused.envelope["error"].asString());

    Json::Value change(Json::objectValue);
    change["password"] = adminPassword();
    change["newPassword"] = "New-pw-3";
    const ApiReply changed = send("PUT", "users/admin", admin, change);
    ASSERT_EQ(200, changed.reply.status) << changed.reply.body;

    const std::string newHash = stored("admin")["password"].asString();
    EXPECT_NE(oldHash, newHash);
    // The new hash uses the "$1$" crypt prefix and is written to shadow as well.
    EXPECT_EQ(0u, newHash.find("$1$")) << newHash;
    EXPECT_EQ(0u, lineOf("/var/config/shadow", "admin").find("admin:" + newHash + ":"));
    // After the change the old password no longer logs in and the new one does.
    EXPECT_TRUE(login("admin", adminPassword()).empty());
    EXPECT_FALSE(login("admin", "New-pw-3").empty());
}

TEST_F(ApiUsers, AUserChangingHisPasswordKeepsOnlyTheSessionThatChangedIt) {
    const std::string admin = login("admin", adminPassword());
    const std::string olga = login("olga", OTHER_PASSWORD);
    // A second session for the same account, opened the way a browser does.
    const std::string olgaInBrowser = loginFromBrowser("olga", OTHER_PASSWORD);
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(olga.empty());
    ASSERT_FALSE(olgaInBrowser.empty());

    Json::Value change(Json::objectValue);
    change["password"] = OTHER_PASSWORD;
    change["newPassword"] = "Olgas-new-4";
    const ApiReply changed = send("PUT", "users/olga", olga, change);
    ASSERT_EQ(200, changed.reply.status) << changed.reply.body;

    // Only the session that made the change survives. The other sessions of that account end, and
    // other accounts' sessions are unaffected.
    EXPECT_EQ(200, send("GET", "whoami", olga).reply.status);
    EXPECT_EQ(401, sendFromBrowser(olgaInBrowser, "GET", "whoami").reply.status);
    EXPECT_EQ(200, send("GET", "whoami", admin).reply.status);
    EXPECT_FALSE(loginFromBrowser("olga", "Olgas-new-4").empty());
}

TEST_F(ApiUsers, OwnRecordsDisablingAndRemoval) {
    const std::string admin = login("admin", adminPassword());
    const std::string olga = login("olga", OTHER_PASSWORD);
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(olga.empty());

    // A user sees his own record only, whatever the path names.
    const ApiReply list = send("GET", "users", olga);
    ASSERT_EQ(200, list.reply.status) << list.reply.body;
    ASSERT_EQ(1u, list.envelope["result"].size());
    EXPECT_EQ("olga", list.envelope["result"][0]["name"].asString());
    // A user who names another account still gets his own record back.
    EXPECT_EQ("olga", send("GET", "users/admin", olga).envelope["result"]["name"].asString());
    EXPECT_EQ(403, send("DELETE", "users/otto", olga).reply.status);
    std::string userRole;
    // The permissions returned for a user must equal the role file in the source tree.
    NRV::System::readFile(sourceFile("apiserver/etc/permissions-user.json"), userRole);
    EXPECT_EQ(parseJsonBody(userRole)["permissions"], send("GET", "permissions", olga).envelope["result"]);

    const ApiReply ownRole = send("PUT", "users/admin", admin, std::string(R"({"permission": "user"})"));
    EXPECT_EQ(405, ownRole.reply.status);
    EXPECT_EQ("User cannot modify own role.", ownRole.envelope["error"].asString());
    const ApiReply self = send("DELETE", "users/admin", admin);
    EXPECT_EQ(405, self.reply.status);
    EXPECT_EQ("It is forbidden to delete yourself.", self.envelope["error"].asString());

    // Disabling olga locks her hash and ends her session.
    const std::string hash = stored("olga")["password"].asString();
    // Disabling puts "!" in front of the stored hash, in db.json and in shadow alike, and ends the
    // account's sessions.
    ASSERT_EQ(200, send("PUT", "users/olga", admin, std::string(R"({"enabled": false})")).reply.status);
    EXPECT_EQ("!" + hash, stored("olga")["password"].asString());
    EXPECT_EQ(0u, lineOf("/var/config/shadow", "olga").find("olga:!" + hash + ":"));
    EXPECT_EQ(401, send("GET", "whoami", olga).reply.status);
    EXPECT_TRUE(login("olga", OTHER_PASSWORD).empty());

    // Removal takes her lines, home and last-login record.
    std::string lastlog(1010 * LASTLOG_RECORD, '\0');
    const int32_t times[] = {1700000000, 1700000100};
    std::memcpy(&lastlog[1000 * LASTLOG_RECORD], &times[0], sizeof times[0]);
    std::memcpy(&lastlog[1001 * LASTLOG_RECORD], &times[1], sizeof times[1]);
    writeBoardFile("/var/log/lastlog", lastlog);
    ASSERT_EQ(0750, modeOf("/home/olga"));
    ASSERT_EQ(200, send("DELETE", "users/olga", admin).reply.status);
    EXPECT_TRUE(stored("olga").isNull());
    for (const char* file : {"/var/config/passwd", "/var/config/shadow", "/var/config/group", "/var/config/gshadow",
                             "/var/config/user.list", "/var/run/config/ssh_pam_access.conf"})
        EXPECT_EQ(std::string::npos, readBoardFile(file).find("olga")) << file;
    // -1 means the home folder no longer exists.
    EXPECT_EQ(-1, modeOf("/home/olga"));
    EXPECT_EQ(0, lastLoginTime(1001));
    EXPECT_EQ(1700000000, lastLoginTime(1000));
}

TEST_F(ApiUsers, ACustomRoleAppliesAtOnceAndIsKeptWhileInUse) {
    const std::string admin = login("admin", adminPassword());
    // Without his role, otto cannot log in.
    EXPECT_TRUE(login("otto", OTHER_PASSWORD).empty());

    // The preset of the admin role serves as a template, so every endpoint it lists gets a
    // permission array.
    const ApiReply preset = send("GET", "customRoles/preset/admin", admin);
    ASSERT_EQ(200, preset.reply.status) << preset.reply.body;
    Json::Value ops = preset.envelope["result"];
    ops["name"] = "ops";
    ops["description"] = "reads everything, edits the LAN";
    // Every endpoint gets the same five flags except lan, whose second flag is set. The wifi
    // checks below show that this second flag decides whether a PUT is allowed.
    for (const std::string& endpoint : ops["permissions"].getMemberNames()) {
        ops["permissions"][endpoint] = parseJsonBody(endpoint == "lan" ? "[true, true, false, false, true]"
                                                                       : "[true, false, false, false, true]");
    }
    Json::Value reserved = ops;
    reserved["name"] = "user";
    // A custom role may not take a built-in role's name.
    const ApiReply refused = send("POST", "customRoles", admin, reserved);
    EXPECT_EQ(405, refused.reply.status);
    EXPECT_EQ("The role is reserved.", refused.envelope["error"].asString());
    ASSERT_EQ(200, send("POST", "customRoles", admin, ops).reply.status);

    // The role is in force at once, and so is a change of it.
    const std::string otto = login("otto", OTHER_PASSWORD);
    ASSERT_FALSE(otto.empty());
    EXPECT_EQ(200, send("GET", "users", otto).reply.status);
    EXPECT_EQ(403, send("PUT", "wifi", otto, std::string("{}")).reply.status);
    EXPECT_EQ(ops["permissions"], send("GET", "permissions", otto).envelope["result"]);
    ops["permissions"]["wifi"] = parseJsonBody("[true, true, false, false, true]");
    ASSERT_EQ(200, send("PUT", "customRoles/ops", admin, ops).reply.status);
    // The check is only that the request is no longer 403. A PUT with an empty body may still fail
    // for other reasons, but the changed role already applies to the open session.
    EXPECT_NE(403, send("PUT", "wifi", otto, std::string("{}")).reply.status);
    EXPECT_EQ(ops["permissions"], send("GET", "permissions", otto).envelope["result"]);

    Json::Value renamed = ops;
    renamed["name"] = "ops2";
    const ApiReply rename = send("PUT", "customRoles/ops", admin, renamed);
    EXPECT_EQ(404, rename.reply.status);
    EXPECT_EQ("It is forbidden to change custom role name.", rename.envelope["error"].asString());
    // Deletion is refused while otto still holds the role.
    const ApiReply inUse = send("DELETE", "customRoles/ops", admin);
    EXPECT_EQ(400, inUse.reply.status);
    EXPECT_EQ("Failed to delete custom user role: the role is in use.", inUse.envelope["error"].asString());
    const ApiReply notPreset = send("GET", "customRoles/preset/operator", admin);
    EXPECT_EQ(400, notPreset.reply.status);
    EXPECT_EQ("Not a preset role.", notPreset.envelope["error"].asString());
    // The role is stored as the first custom role, under its original name, after the rename was
    // refused.
    EXPECT_EQ("ops", parseJsonBody(readBoardFile("/var/config/db.json"))["customRoles"][0]["name"].asString());
}

}  // namespace ApiUsersCases
}  // namespace
