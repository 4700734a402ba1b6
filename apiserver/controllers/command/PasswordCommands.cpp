// Password commands. A password changes through the PAM conversation of an
// authentication service, one request per prompt: each answer hands the
// client the next prompt and the conversation's identifier, which its next
// request brings back with the answer.
//
// Conversation identifiers travel through clients, so they are not trusted
// on their own: the commands remember which session opened each of their
// conversations and for which user. A non-administrator may go on only with
// a conversation its own session opened for its own name; no caller can
// drive another kind of conversation (a login, the commissioning) through
// these commands. No password or answer is ever logged.
#include <unistd.h>

#include <map>
#include <memory>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "session/AasManager.h"
#include "session/GatewaySessionHandler.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_SESSION = "session";
const char* const USERS = "users";
const char* const SERVICE_PURPOSE = "passwd";
const char* const NOT_OWNER = "Only the owner can change his password";
const char* const NO_SERVICE = "internal server error";
const char* const UNKNOWN_USER = "Unknown user name";
const char* const CHANGE_FAILED = "Change password failed!";
const char* const TYPE_ERROR = "error";
const char* const TYPE_QUESTION = "question;";

// How many opened conversations are remembered at most; the manager keeps
// far fewer alive, so only long-dead ones are ever dropped here.
const std::size_t MAX_REMEMBERED = 256;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A conversation field: the request parameter, else the body's member;
// empty when neither holds a text.
std::string conversationField(const Json::Value& request, const Json::Value& data, const char* name) {
    const Json::Value* member = API::findMember(request, name);
    if (member == nullptr) member = API::findMember(data, name);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Who opened a conversation of these commands, and for whom.
struct ConversationOwner {
    std::string token;
    std::string userName;
    std::weak_ptr<NRV::API::AAS> service;
    uint64_t opened = 0;
};

std::map<std::string, ConversationOwner>& openedConversations() {
    static std::map<std::string, ConversationOwner> conversations;
    return conversations;
}

// Forgets conversations the manager can no longer hold: past its age limit,
// or beyond the bound (oldest first).
void forgetEndedConversations() {
    auto& conversations = openedConversations();
    const uint64_t now = NRV::API::AAS::nowMillis();
    for (auto it = conversations.begin(); it != conversations.end();) {
        if (now - it->second.opened >= AASManager::MAX_AGE_MS)
            it = conversations.erase(it);
        else
            ++it;
    }
    while (conversations.size() >= MAX_REMEMBERED) {
        auto oldest = conversations.begin();
        for (auto it = conversations.begin(); it != conversations.end(); ++it)
            if (it->second.opened < oldest->second.opened) oldest = it;
        conversations.erase(oldest);
    }
}

void endConversation(const std::string& id) {
    AASManager::instance().removeAAS(id);
    openedConversations().erase(id);
}

// One step of a password conversation, after the checks every step passes.
struct PasswordStep {
    NRV::API::Session session;
    std::string userName;
    std::string id;
    std::string answer;
    std::shared_ptr<NRV::API::AAS> service;
    bool hadPasswordHash = false;
};

// Reads the conversation fields, applies the owner rule and finds the
// authentication service and the user. False with the answer set when the
// step may not go on.
bool beginPasswordStep(const Json::Value& data, const Json::Value& request, NRV::API::Response& response,
                       PasswordStep& step) {
    const Json::Value* session = API::findMember(request, KEY_SESSION);
    if (session != nullptr) step.session = NRV::API::Session(*session);
    step.userName = conversationField(request, data, "username");
    if (step.userName.empty()) step.userName = step.session.getUser();
    step.id = conversationField(request, data, "aasID");
    step.answer = conversationField(request, data, "aasAnswer");

    const bool admin = step.session.getRole().isAdmin();
    const bool ownName = step.session.getUser() == step.userName;
    if (!admin && !ownName) {
        NRV_LOG_WARNING("[CMDCTRLR] %s may not change the password of [%s]", step.session.toString().c_str(),
                        NRV::Text::forLog(step.userName).c_str());
        response.setError(NOT_OWNER, 403);
        return false;
    }

    forgetEndedConversations();
    if (!step.id.empty()) {
        const auto opened = openedConversations().find(step.id);
        const bool known = opened != openedConversations().end();
        const bool sameUser = known && opened->second.userName == step.userName;
        const bool sameSession =
            known && !opened->second.token.empty() && opened->second.token == step.session.getToken();
        if (!sameUser || (!admin && !sameSession)) {
            if (!admin || known) {
                NRV_LOG_WARNING("[CMDCTRLR] Password conversation refused to %s", step.session.toString().c_str());
                response.setError(NOT_OWNER, 403);
                return false;
            }
            // Not a conversation of these commands: an administrator starts
            // a new one.
            step.id.clear();
        }
    }

    const std::string requestedId = step.id;
    step.service = AASManager::instance().getAAS(step.id, step.userName, SERVICE_PURPOSE, admin && !ownName);
    if (!step.service) {
        response.setError(NO_SERVICE, 500);
        return false;
    }
    if (step.id != requestedId) {
        // A new conversation (also for one that expired meanwhile).
        openedConversations().erase(requestedId);
        ConversationOwner owner;
        owner.token = step.session.getToken();
        owner.userName = step.userName;
        owner.service = step.service;
        owner.opened = NRV::API::AAS::nowMillis();
        openedConversations()[step.id] = owner;
    } else if (openedConversations().count(step.id) == 0 ||
               openedConversations()[step.id].service.lock() != step.service) {
        // The identifier names another service than the one opened here.
        response.setError(NOT_OWNER, 403);
        return false;
    }

    Json::Value query(Json::objectValue);
    query["name"] = step.userName;
    Json::Value record = Database::instance().query(USERS, query);
    if (record.isArray()) record = record.size() > 0 ? record[0] : Json::Value();
    if (!record.isObject()) {
        endConversation(step.id);
        response.setError(UNKNOWN_USER, 404);
        return false;
    }
    step.hadPasswordHash = User(record).hasPasswordHash();
    return true;
}

// Takes a changed system password into the stored users at once: the
// account files are written from them, and an unsaved hash would bring the
// old password back with the next rewrite.
void storeNewPasswordHash(const std::string& userName) {
    if (!User::importSystemPasswordHashes() || !Database::instance().saveCollection(USERS))
        NRV_LOG_ERROR("[CMDCTRLR] The new password of [%s] is set but not saved with the users",
                      NRV::Text::forLog(userName).c_str());
}

// After a password change whoever knew the old password is out: every
// session of the account ends but the one that made the change.
void endSessionsWithOldPassword(const PasswordStep& step) {
    SessionHandler::instance().endOtherSessions(step.userName, step.session.getToken());
}

// Each stored user's password hash, by name.
std::map<std::string, std::string> storedPasswordHashes() {
    std::map<std::string, std::string> hashes;
    const Json::Value users = Database::instance().get(USERS, Json::Value::nullSingleton());
    if (!users.isArray()) return hashes;
    for (const Json::Value& record : users) {
        if (!record.isObject()) continue;
        const Json::Value* name = API::findMember(record, "name");
        const Json::Value* hash = API::findMember(record, "password");
        if (name != nullptr && name->isString())
            hashes[name->asString()] = hash != nullptr && hash->isString() ? hash->asString() : std::string();
    }
    return hashes;
}

void answerPrompt(NRV::API::Response& response, const std::string& id, const std::string& message,
                  const std::string& type, bool done) {
    Json::Value result(Json::objectValue);
    result["aasID"] = id;
    result["aasMsg"] = message;
    result["aasType"] = type;
    result["aasDone"] = done;
    response.setSuccess();
    response.setResult(result);
}

// The prompt state of the unattended change, shared by all its callers.
struct UnattendedPrompt {
    std::string message = CHANGE_FAILED;
    std::string type = TYPE_ERROR;
    std::string id;
};

UnattendedPrompt& unattendedPrompt() {
    static UnattendedPrompt prompt;
    return prompt;
}

}  // namespace

void CommandController::changePassword(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Change Passwd");
    const ModifiedFlagKeeper keeper;
    PasswordStep step;
    if (!beginPasswordStep(data, request, response, step)) return;

    std::string message = CHANGE_FAILED;
    std::string type = TYPE_ERROR;
    bool done = false;
    if (!step.service->changePassword(step.answer, done, message, type)) {
        endConversation(step.id);
        response.setError(message, 500);
        return;
    }
    if (done) {
        endConversation(step.id);
        storeNewPasswordHash(step.userName);
        endSessionsWithOldPassword(step);
        CommandNotifier& notifier = Notifiers::instance().getCommandNotifier();
        notifier.notifyPasswordChanged(step.session, step.userName);
        if (!step.hadPasswordHash) notifier.notifyAccountEnabled(step.session, step.userName);
    }
    answerPrompt(response, step.id, message, type, done);
}

void CommandController::changePasswordUnattended(const Json::Value& data, const Json::Value& request,
                                                 const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Change SR Passwd");
    const ModifiedFlagKeeper keeper;
    PasswordStep step;
    if (!beginPasswordStep(data, request, response, step)) return;

    UnattendedPrompt& last = unattendedPrompt();
    bool done = false;
    bool ok = false;
    bool failed = false;
    if (!contains(last.message, "New") && !contains(last.message, "Retype")) {
        // Opens or advances the conversation without an answer; the known
        // current password goes to its prompt.
        ok = step.service->changePassword(" ", done, last.message, last.type);
        if (!ok) {
            endConversation(step.id);
            response.setError(last.message, 500);
            return;
        }
        if (contains(last.message, "Current") && contains(last.type, TYPE_QUESTION))
            ok = step.service->changePassword(step.answer, done, last.message, last.type);
        last.id = step.id;
    } else if (!contains(last.type, TYPE_QUESTION)) {
        failed = true;
    } else if (last.id != step.id) {
        endConversation(step.id);
        last.message = "AAS ID invalid.Change password failed!";
        last.type = TYPE_ERROR;
        response.setError(last.message, 500);
        return;
    } else {
        ok = step.service->changePassword(step.answer, done, last.message, last.type);
    }

    if (!failed && ok && !contains(last.type, TYPE_ERROR) &&
        !(contains(last.message, "Current") && contains(last.type, TYPE_QUESTION))) {
        answerPrompt(response, step.id, last.message, last.type, done);
        if (contains(last.message, "success!")) {
            endConversation(step.id);
            storeNewPasswordHash(step.userName);
            endSessionsWithOldPassword(step);
            last.message = CHANGE_FAILED;
            last.type = TYPE_ERROR;
        }
        return;
    }
    endConversation(step.id);
    last.type = TYPE_ERROR;
    response.setError(last.message, 500);
}

void CommandController::syncPasswords(const Json::Value&, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Sync Passwd");
    const ModifiedFlagKeeper keeper;
    const Json::Value* session = API::findMember(request, KEY_SESSION);
    // Only the device's own programs, which changed a system password
    // themselves, may have the hashes taken over.
    if (session == nullptr || !NRV::API::Session(*session).isIpcUser()) return;
    NRV_LOG_DEBUG("[CMDCTRLR] Sync Passwd from ipc");
    const std::map<std::string, std::string> before = storedPasswordHashes();
    if (!User::importSystemPasswordHashes() || !Database::instance().saveCollection(USERS))
        NRV_LOG_ERROR("[CMDCTRLR] Sync Passwd could not save the users");
    ::sync();
    // Whoever knew an old password is out: no session made the change.
    for (const auto& account : storedPasswordHashes()) {
        const auto old = before.find(account.first);
        if (old != before.end() && old->second != account.second)
            SessionHandler::instance().logoutUser(account.first);
    }
}

}  // namespace GWX
}  // namespace NRV
