// Password changes through the PAM conversation as remote clients meet it:
// the real apiserver behind lighttpd, PAM on the root's own service folder
// and account files, one request per prompt.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "TestJson.h"

namespace {
namespace ApiPasswordCommandCases {

using namespace NRV::Testing;

using TestJson::compact;

const char* const USER_PASSWORD = "Olga-pw3";
const char* const NEW_PASSWORD = "Fresh-pw4";
const char* const NOT_OWNER = "Only the owner can change his password";

Json::Value storedUser(const std::string& name) {
    const Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
    for (const Json::Value& user : document["users"])
        if (user["name"].asString() == name) return user;
    return Json::Value();
}

class ApiPasswordCommand : public LoggedInApi {
protected:
    // Besides the administrator: "olga" and "otto", of the custom role
    // "operator", which may run device commands (the built-in "user" role
    // may not).
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value document = parseJsonBody(readBoardFile("/var/config/db.json"));
        ASSERT_TRUE(document["users"].isArray());
        for (const char* name : {"olga", "otto"})
            document["users"].append(accountRecord(name, "operator", USER_PASSWORD));
        writeBoardFile("/var/config/db.json", document.toStyledString(), 0600);
    }

    // Defines "operator": reads everything and runs device commands.
    void defineOperatorRole() {
        const ApiReply preset = send("GET", "customRoles/preset/admin");
        ASSERT_EQ(200, preset.reply.status) << preset.reply.body;
        Json::Value role = preset.envelope["result"];
        role["name"] = "operator";
        role["description"] = "reads everything, runs device commands";
        for (const std::string& endpoint : role["permissions"].getMemberNames()) {
            role["permissions"][endpoint] = parseJsonBody(endpoint == "command" ? "[true, false, true, false, true]"
                                                                               : "[true, false, false, false, true]");
        }
        const ApiReply defined = send("POST", "customRoles", compact(role));
        ASSERT_EQ(200, defined.reply.status) << defined.reply.body;
    }

    // One "passwd" step; members left empty are not sent.
    ApiReply step(const std::string& session, const std::string& user, const std::string& id,
                  const std::string& answer) {
        Json::Value body(Json::objectValue);
        if (!user.empty()) body["username"] = user;
        if (!id.empty()) body["aasID"] = id;
        if (!answer.empty()) body["aasAnswer"] = answer;
        return sendWith(session, "POST", "command/passwd", compact(body));
    }

    // Answers each prompt as a person would: the current password, then the
    // new one twice. The prompts seen, in order; empty after a failure.
    std::vector<std::string> converse(const std::string& session, const std::string& user,
                                      const std::string& current, const std::string& fresh) {
        std::vector<std::string> prompts;
        ApiReply answer = step(session, user, "", "");
        for (int turn = 0; turn < 5; ++turn) {
            const Json::Value& result = answer.envelope["result"];
            if (answer.reply.status != 200 || !result.isObject()) {
                ADD_FAILURE() << answer.reply.body;
                return {};
            }
            if (result["aasDone"].asBool()) return prompts;
            const std::string prompt = result["aasMsg"].asString();
            prompts.push_back(prompt);
            const bool asksCurrent = NRV::Text::toLowerCase(prompt).find("current") != std::string::npos;
            answer = step(session, user, result["aasID"].asString(), asksCurrent ? current : fresh);
        }
        ADD_FAILURE() << "the conversation did not end";
        return {};
    }
};

TEST_F(ApiPasswordCommand, OwnConversationRunsToTheEndAndTheNewPasswordLogsIn) {
    defineOperatorRole();
    const std::string olga = login("olga", USER_PASSWORD);
    ASSERT_FALSE(olga.empty());
    const std::string olgaInBrowser = loginFromBrowser("olga", USER_PASSWORD);
    ASSERT_FALSE(olgaInBrowser.empty());
    const std::string oldHash = storedUser("olga")["password"].asString();

    const std::vector<std::string> prompts = converse(olga, "", USER_PASSWORD, NEW_PASSWORD);
    // The session that changed it stays; her other one knew only the old password.
    EXPECT_EQ(200, sendWith(olga, "GET", "whoami").reply.status);
    EXPECT_EQ(401, sendFromBrowser(olgaInBrowser, "GET", "whoami").reply.status);
    EXPECT_EQ((std::vector<std::string>{"(current) UNIX password: ", "New password: ", "Retype new password: "}),
              prompts);
    EXPECT_TRUE(login("olga", USER_PASSWORD).empty());
    EXPECT_FALSE(login("olga", NEW_PASSWORD).empty());
    // The stored user holds the new hash at once, so a rewrite of the
    // account files from the configuration keeps the new password.
    const std::string newHash = storedUser("olga")["password"].asString();
    EXPECT_NE(oldHash, newHash);
    EXPECT_NE(std::string::npos, readBoardFile("/var/config/shadow").find("olga:" + newHash + ":"));
    // Nothing is left pending by it.
    EXPECT_FALSE(send("GET", "system").envelope["result"]["dbDirty"].asBool());
}

TEST_F(ApiPasswordCommand, AResetByTheAdministratorEndsTheAccountsSessions) {
    defineOperatorRole();
    const std::string olga = login("olga", USER_PASSWORD);
    const std::string olgaInBrowser = loginFromBrowser("olga", USER_PASSWORD);
    const std::string otto = login("otto", USER_PASSWORD);
    ASSERT_FALSE(olga.empty());
    ASSERT_FALSE(olgaInBrowser.empty());
    ASSERT_FALSE(otto.empty());

    // No current password is asked of the administrator.
    ApiReply answer = step(token, "olga", "", "");
    for (int turn = 0; turn < 2 && answer.reply.status == 200; ++turn)
        answer = step(token, "olga", answer.envelope["result"]["aasID"].asString(), NEW_PASSWORD);
    ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    ASSERT_TRUE(answer.envelope["result"]["aasDone"].asBool()) << answer.reply.body;

    EXPECT_EQ(401, sendWith(olga, "GET", "whoami").reply.status);
    EXPECT_EQ(401, sendFromBrowser(olgaInBrowser, "GET", "whoami").reply.status);
    // Only hers: the administrator and otto stay logged in.
    EXPECT_EQ(200, send("GET", "whoami").reply.status);
    EXPECT_EQ(200, sendWith(otto, "GET", "whoami").reply.status);
    EXPECT_FALSE(login("olga", NEW_PASSWORD).empty());
}

TEST_F(ApiPasswordCommand, NonAdministratorMayGoOnOnlyWithItsOwnConversation) {
    defineOperatorRole();
    const std::string olga = login("olga", USER_PASSWORD);
    ASSERT_FALSE(olga.empty());
    // The administrator opens a conversation for otto; olga opens her own.
    const ApiReply forOtto = step(token, "otto", "", "");
    ASSERT_EQ(200, forOtto.reply.status) << forOtto.reply.body;
    const std::string ottosId = forOtto.envelope["result"]["aasID"].asString();
    const ApiReply own = step(olga, "", "", "");
    ASSERT_EQ(200, own.reply.status) << own.reply.body;
    const std::string olgasId = own.envelope["result"]["aasID"].asString();
    const std::string madeUp = "0123456789abcdef0123456789abcdef";

    const struct {
        const char* what;
        std::string user;
        std::string id;
    } refusals[] = {
        {"another user", "otto", ""},
        {"another user, made-up id", "otto", madeUp},
        {"another user, the administrator's conversation", "otto", ottosId},
        {"another user, her own conversation", "otto", olgasId},
        {"own name, made-up id", "olga", madeUp},
        {"own name, the administrator's conversation for otto", "olga", ottosId},
    };
    for (const auto& refusal : refusals) {
        const ApiReply answer = step(olga, refusal.user, refusal.id, NEW_PASSWORD);
        EXPECT_EQ(403, answer.reply.status) << refusal.what << answer.reply.body;
        EXPECT_EQ(NOT_OWNER, answer.envelope["error"].asString()) << refusal.what;
    }
    // None of it touched otto's conversation: the administrator finishes it
    // without the current password.
    const std::vector<std::string> answers = {NEW_PASSWORD, NEW_PASSWORD};
    ApiReply answer = forOtto;
    for (const std::string& reply : answers) {
        EXPECT_FALSE(answer.envelope["result"]["aasDone"].asBool());
        answer = step(token, "otto", ottosId, reply);
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }
    EXPECT_TRUE(answer.envelope["result"]["aasDone"].asBool());
    EXPECT_FALSE(login("otto", NEW_PASSWORD).empty());
    EXPECT_FALSE(login("olga", USER_PASSWORD).empty());
}

TEST_F(ApiPasswordCommand, UnattendedChangeKeepsToItsConversation) {
    defineOperatorRole();
    const auto unattended = [&](const std::string& id, const std::string& answer) {
        Json::Value body(Json::objectValue);
        body["username"] = "otto";
        if (!id.empty()) body["aasID"] = id;
        if (!answer.empty()) body["aasAnswer"] = answer;
        return send("POST", "command/curl_passwd", compact(body));
    };
    const std::string oldHash = storedUser("otto")["password"].asString();
    const std::string otto = login("otto", USER_PASSWORD);
    ASSERT_FALSE(otto.empty());
    ApiReply answer = unattended("", "");
    ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    EXPECT_EQ("New password: ", answer.envelope["result"]["aasMsg"].asString());
    // At the new-password prompts only the conversation it answered last
    // goes on; any other turns the next request into a fresh start.
    const ApiReply stranger = unattended("0123456789abcdef0123456789abcdef", NEW_PASSWORD);
    EXPECT_EQ(500, stranger.reply.status);
    EXPECT_EQ("AAS ID invalid.Change password failed!", stranger.envelope["error"].asString());

    answer = unattended("", "");
    ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    const std::string id = answer.envelope["result"]["aasID"].asString();
    for (const char* prompt : {"Retype new password: ", "Change password success!"}) {
        answer = unattended(id, NEW_PASSWORD);
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(prompt, answer.envelope["result"]["aasMsg"].asString());
    }
    EXPECT_TRUE(answer.envelope["result"]["aasDone"].asBool());
    EXPECT_EQ(401, sendWith(otto, "GET", "whoami").reply.status);
    EXPECT_FALSE(login("otto", NEW_PASSWORD).empty());
    EXPECT_NE(oldHash, storedUser("otto")["password"].asString());
}

TEST_F(ApiPasswordCommand, SyncFromARemoteClientChangesNothing) {
    const std::string oldHash = storedUser("otto")["password"].asString();
    const std::string newHash = passwordHash(NEW_PASSWORD);
    // A system password changed behind the API's back.
    const auto changeSystemHash = [&] {
        const std::string shadow = readBoardFile("/var/config/shadow");
        ASSERT_NE(std::string::npos, shadow.find("otto:" + oldHash + ":"));
        writeBoardFile("/var/config/shadow", NRV::Text::replace(shadow, oldHash, newHash), 0600);
    };
    changeSystemHash();
    const std::string before = readBoardFile("/var/config/db.json");

    const ApiReply remote = send("POST", "command/sync_passwd");
    EXPECT_EQ(200, remote.reply.status) << remote.reply.body;
    EXPECT_EQ(before, readBoardFile("/var/config/db.json"));
    // Not even in memory: a save keeps the stored hash (and puts it back
    // into the account files).
    const ApiReply saved = send("POST", "command/save");
    ASSERT_EQ(200, saved.reply.status) << saved.reply.body;
    EXPECT_EQ(oldHash, storedUser("otto")["password"].asString());

    // The device's own programs do have the system's hash taken over.
    changeSystemHash();
    const ApiReply local = localApiRequest(rig.localSocket(), "POST", "/api/command/sync_passwd");
    EXPECT_EQ(200, local.reply.status) << local.reply.body;
    EXPECT_EQ(newHash, storedUser("otto")["password"].asString());
}

}  // namespace ApiPasswordCommandCases
}  // namespace
