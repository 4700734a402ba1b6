// Adding users: the refusals, and a new user stored, saved and given its
// system account at once, as the first administrator is made on a new device.
#include <gtest/gtest.h>

#include <string>

#include <nrv/System.h>

#include "AccountsFixture.h"
#include "controllers/system/SystemControllers.h"
#include "controllers/system/User.h"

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

namespace {

// The stored user list every case begins from; each refusal must leave memory and disk equal to
// it, and its "alice" entry is the name a later case tries to take.
const char* const STORED_ALICE =
    R"([{"name": "alice", "permission": "admin", "password": "$1$salt$0123456789abcdefghijkl"}])";

// A new user's record as the first-administrator step sends it.
Json::Value newUser(const std::string& name, const std::string& role) {
    // Every key from User::profileKeys() is set to an empty string so the record passes the
    // profile check; the noProfile case leaves them out and is refused with "[firstName] property
    // is not set".
    Json::Value record(Json::objectValue);
    record["name"] = name;
    record["permission"] = role;
    record["lastLoginDate"] = "";
    record["passwordChangedDate"] = "";
    for (const std::string& key : User::profileKeys()) record[key] = "";
    return record;
}

// The request of a program on the device itself.
Json::Value internalRequest() {
    // The session marks the caller as an IPC user at the loopback address with admin permission,
    // and no user name or token.
    return parseJson(R"({"version": 1, "session": {"address": "127.0.0.1", "permission": "admin", "port": "",
                        "token": "", "user": "", "isremoteuser": false, "isipcuser": true}})");
}

// Each add goes through the "users" path with the admin role and the internal request, so only the
// record differs between calls.
class UsersAdd : public AccountsFixture {
protected:
    const Response& add(const Json::Value& record) {
        return controller.add(UserRole::admin(), "users", record, internalRequest());
    }
    UsersController controller;
};

TEST_F(UsersAdd, RefusesNamesThatAreMissingInvalidOrTaken) {
    Json::Value noProfile(Json::objectValue);
    noProfile["name"] = "carol";
    noProfile["permission"] = "user";
    Json::Value numericName = newUser("x", "user");
    numericName["name"] = 7;
    struct Case {
        Json::Value record;
        int code;
        std::string text;  // the whole text, or a part of it
    };
    const Case cases[] = {
        {Json::Value(Json::objectValue), 400, "Data does not contain a valid user name"},
        {numericName, 400, "Data does not contain a valid user name"},
        {parseJson("[1]"), 400, "Data does not contain a valid user name"},
        // The board's own accounts, then the stored users.
        {newUser("root", "admin"), 405, "User name reserved or already in use."},
        {newUser("alice", "user"), 405, "User name reserved or already in use"},
        {newUser("-carol", "user"), 500,
         "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and "
         "must not start with a hyphen character."},
        {newUser("../../etc", "admin"), 500,
         "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and "
         "must not start with a hyphen character."},
        {noProfile, 400, "[firstName] property is not set"},
    };
    // Users are stored again before each case, so a case that wrongly kept a user cannot change
    // the next one; the passwd text is read only after that, as the baseline.
    for (const Case& test : cases) {
        SCOPED_TRACE(compactJson(test.record));
        storeUsers(STORED_ALICE);
        const std::string passwd = readBoardFile("/var/config/passwd");
        const Response& answer = add(test.record);
        EXPECT_EQ(test.code, answer.getCode());
        // Only the 400 texts that start with '[' are property errors, which the answer may wrap in
        // more text, so these are looked up inside it; every other text must match exactly.
        if (test.code == 400 && test.text[0] == '[')
            EXPECT_NE(std::string::npos, answer.getErrorText().find(test.text)) << answer.getErrorText();
        else
            EXPECT_EQ(test.text, answer.getErrorText());
        // A refusal changes nothing: not the users in memory, not the saved file, not the board's
        // passwd.
        EXPECT_EQ(parseJson(STORED_ALICE), Database::instance().getRoot()["users"]);
        EXPECT_EQ(parseJson(STORED_ALICE), storedUsersOnDisk());
        EXPECT_EQ(passwd, readBoardFile("/var/config/passwd"));
    }
}

TEST_F(UsersAdd, AddsADisabledUserSavesItAndMakesItsAccount) {
    // The same add runs once with the database clean and once with unsaved changes already
    // pending.
    for (const bool unsavedBefore : {false, true}) {
        SCOPED_TRACE(unsavedBefore ? "with unsaved changes" : "without unsaved changes");
        // SetUp() is called again for each pass because the first pass has already added carol;
        // without it the second add would be refused as a taken name.
        SetUp();
        Database::instance().setModified(unsavedBefore);
        Json::Value record = newUser("carol", "admin");
        // A password of the request is never taken over: it is set through PAM.
        record["password"] = "$1$given$by-the-request";
        record["enabled"] = true;
        // Taken in whole seconds, so the saved creationDate must be a time in seconds no earlier
        // than this.
        const uint64_t before = NRV::System::timeMicros() / 1000000;

        const Response& answer = add(record);
        ASSERT_EQ(200, answer.getCode()) << compactJson(answer);
        const Json::Value saved = storedUsersOnDisk();
        ASSERT_EQ(1u, saved.size()) << compactJson(saved);
        EXPECT_EQ(compactJson(saved), compactJson(Database::instance().getRoot()["users"]));
        EXPECT_EQ("carol", saved[0]["name"].asString());
        EXPECT_EQ("admin", saved[0]["permission"].asString());
        EXPECT_EQ("!", saved[0]["password"].asString());
        EXPECT_EQ(2u, saved[0]["__v"].asUInt());
        EXPECT_FALSE(saved[0].isMember("enabled"));
        EXPECT_GE(saved[0]["creationDate"].asUInt64(), before);
        EXPECT_EQ(unsavedBefore, Database::instance().isModified());

        // The account is appended after the default passwd content, with 1000 as both its uid and
        // gid.
        EXPECT_EQ(std::string(PASSWD_DEFAULT) + "carol:x:1000:1000:carol:/home/carol:/bin/bash\n",
                  readBoardFile("/var/config/passwd"));
        EXPECT_EQ("+ : carol : ALL\n", readBoardFile("/var/run/config/ssh_pam_access.conf"));
        // Without a password the device still waits for its first administrator.
        EXPECT_TRUE(User::isCommissioningNeeded());
    }
}

// Removing the default passwd file makes writing the account fail; the add then answers 500, the
// user list saved on disk stays empty and carol has no uid (-1).
TEST_F(UsersAdd, AnAccountThatCannotBeWrittenIsAnErrorAndNothingIsSaved) {
    storeUsers("[]");
    removeBoardPath(NRV::GWX::SystemAccountFiles::DEFAULT_PASSWD_PATH);
    const Response& answer = add(newUser("carol", "admin"));
    EXPECT_EQ(500, answer.getCode());
    EXPECT_EQ("Failed to update the system account files", answer.getErrorText());
    EXPECT_EQ(Json::Value(Json::arrayValue), storedUsersOnDisk());
    EXPECT_EQ(-1, User::getUid("carol"));
}

}  // namespace
