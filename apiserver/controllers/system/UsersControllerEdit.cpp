// Editing users: the model's rules on the name, role and enabled state, the
// caller's own role, and the password change through PAM.
#include <openssl/crypto.h>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/User.h"
#include "controllers/system/UsersController.h"
#include "controllers/system/UsersControllerSupport.h"
#include "core/ChangeNotifier.h"
#include "core/CommandNotifier.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "session/AasManager.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_PASSWORD = "password";
const char* const KEY_NEW_PASSWORD = "newPassword";
const char* const KEY_PERMISSION = "permission";
const char* const KEY_ENABLED = "enabled";
// Removed from every generic edit: the password changes only through the PAM conversation, and the
// dates are not taken from the client.
const char* const DROPPED_KEYS[] = {"password", "newPassword", "lastLoginDate", "passwordChangedDate",
                                    "creationDate"};

// The type of a question whose answer is not echoed; only these messages are answered.
const char* const HIDDEN_QUESTION = "question; input hide";
const char* const ERROR_TYPE = "error";
const char* const CURRENT_PASSWORD_PROMPT = "(current) UNIX password: ";
// Prompts are matched exactly, so a new-password question worded any other way gets an empty
// answer.
const char* const NEW_PASSWORD_PROMPTS[] = {"Enter new UNIX password: ", "New password: ",
                                            "Retype new UNIX password: ", "Retype new password: "};
const char* const CHANGE_FAILED = "Change password failed!";
// A password change asks three questions; a conversation that goes on
// beyond this is not one we can answer.
const int MAX_CONVERSATION_STEPS = 16;

// OPENSSL_cleanse overwrites the characters in a way the compiler does not drop, so a password
// copy does not stay in memory after the clear.
void wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

bool isNewPasswordPrompt(const std::string& message) {
    for (const char* prompt : NEW_PASSWORD_PROMPTS) {
        if (message == prompt) return true;
    }
    return false;
}

std::string textOf(const Json::Value& body, const char* key) {
    const Json::Value* value = NRV::API::findMember(body, key);
    return value != nullptr && value->isString() ? value->asString() : std::string();
}

bool holdsText(const Json::Value& body, const char* key) {
    const Json::Value* value = NRV::API::findMember(body, key);
    return value != nullptr && value->isString();
}

}  // namespace

// Each changePassword call sends `answer` and returns the next message, its type and whether the
// conversation has ended; the first call sends an empty answer. The loop stops on a failed call,
// on the end, or after 16 steps. Only hidden questions change the answer: the current-password
// prompt gets `currentPassword`, a new or retype prompt gets `newPassword`, and any other one an
// empty text.
bool UsersController::runPasswordChange(NRV::API::AAS& service, const std::string& currentPassword,
                                        const std::string& newPassword, std::string& failure) {
    std::string answer;
    std::string message;
    std::string type;
    bool done = false;
    bool ok = false;
    for (int step = 0; step < MAX_CONVERSATION_STEPS; ++step) {
        ok = service.changePassword(answer, done, message, type);
        if (!ok || done) break;
        if (type != HIDDEN_QUESTION) continue;
        wipe(answer);
        if (message == CURRENT_PASSWORD_PROMPT)
            answer = currentPassword;
        else if (isNewPasswordPrompt(message))
            answer = newPassword;
    }
    wipe(answer);
    // Success needs both flags: a conversation that runs out of steps has ok true but done false
    // and fails. When the last message was of type "error", its text becomes the failure;
    // otherwise the generic text does.
    if (ok && done) return true;
    failure = type == ERROR_TYPE ? message : CHANGE_FAILED;
    return false;
}

bool UsersController::changePassword(const std::string& userName, const Json::Value& data,
                                     const std::string& keptToken) {
    // The current password is required because the conversation asks for it; doEdit has already
    // checked that newPassword is a text.
    if (!holdsText(data, KEY_PASSWORD)) {
        response.setError("Password must be provided, cannot update.", 400);
        return false;
    }
    std::string conversation;
    AASManager& manager = AASManager::instance();
    // Opens a conversation on the "passwd-old" service for the account; `conversation` receives
    // its id, which is removed below whether or not the change worked.
    const std::shared_ptr<NRV::API::AAS> service = manager.getAAS(conversation, userName, "passwd-old", false);
    // Stays the generic text when no service could be opened.
    std::string failure = CHANGE_FAILED;
    const bool changed =
        service && runPasswordChange(*service, textOf(data, KEY_PASSWORD), textOf(data, KEY_NEW_PASSWORD), failure);
    if (!conversation.empty()) manager.removeAAS(conversation);
    if (!changed) {
        response.setError(failure, 400);
        return false;
    }
    // Whoever knew the old password is out; the session that set the new one stays.
    SessionHandler::instance().endOtherSessions(userName, keptToken);
    // The stored users take the new hash at once; else the next account
    // sync would write the old one back.
    if (!User::importSystemPasswordHashes() || !Database::instance().saveCollection(UsersRequests::COLLECTION)) {
        NRV_LOG_ERROR("[USERCTRL][EDIT] The new password of [%s] is set but not saved with the users",
                      NRV::Text::forLog(userName).c_str());
        response.setError("The password is changed but the users could not be saved", 500);
        return false;
    }
    response.setSuccess();
    return true;
}

// Administrators edit the user the path resolves to; anyone else is sent to his own record, and
// the path he gave is replaced with "users/<his name>".
bool UsersController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const ModifiedFlagKeeper keeper;
    const NRV::API::Session session = UsersRequests::sessionOf(request);
    const bool administrator = session.getRole().isAdmin();

    std::string editPath = path;
    std::string elementPath;
    Json::Value stored;
    if (administrator) {
        User resolver(Json::Value::nullSingleton());
        if (!resolver.resolveElementPath(path, elementPath)) {
            response.setError("Path does not lead to a Model", 404);
            return false;
        }
        stored = Database::instance().get(elementPath, Json::Value::nullSingleton());
    } else {
        // Whatever user the path names, the caller edits his own record.
        stored = UsersRequests::findUser(session.getUser());
        editPath = User::userPath(session.getUser());
    }
    User old(stored);
    if (old.isNull()) {
        NRV_LOG_WARNING("[USERCTRL][EDIT] path [%s] led to an empty user", elementPath.c_str());
        response.setError("Path [" + path + "] led to an empty user", 500);
        return false;
    }
    const std::string name = old.getName();

    // A bare value (a PUT of one member) changes nothing in a user.
    Json::Value body = data.isObject() ? data : Json::Value(Json::objectValue);
    // With his own role and enabled=true forced into the body, a non-administrator's merge can
    // change neither.
    if (!administrator) {
        body[KEY_PERMISSION] = session.getRoleName();
        body[KEY_ENABLED] = true;
    }
    // A newPassword text makes the request a password change only; every other member of the body
    // is ignored.
    if (holdsText(body, KEY_NEW_PASSWORD)) return changePassword(name, body, session.getToken());

    const NRV::API::UserRole oldRole = old.getRole();
    const bool roleGiven = holdsText(body, KEY_PERMISSION);
    // A permission equal to the current role is no change, so resending one's own role passes.
    const bool roleChanges = roleGiven && body[KEY_PERMISSION].asString() != oldRole.str();
    // Nobody changes his own role, administrators included.
    if (roleChanges && session.getUser() == name) {
        response.setError("User cannot modify own role.", 405);
        return false;
    }
    for (const char* key : DROPPED_KEYS) body.removeMember(key);

    // Copied so commitUsers can restore it if the files or the save fail.
    const Json::Value previousUsers = UsersRequests::storedUsers();
    if (!Controller::doEdit(editPath, body, request) || !commitUsers(previousUsers)) return false;

    const Json::Value* enabled = NRV::API::findMember(body, KEY_ENABLED);
    // Disabling an account or changing its role ends all of that user's sessions, so none goes on
    // with the old access.
    if ((enabled != nullptr && enabled->isBool() && !enabled->asBool()) || roleChanges)
        SessionHandler::instance().logoutUser(name);

    // Read back after the commit so the notification and the enabled check see the merged record.
    User now(UsersRequests::findUser(name));
    getChangeNotifier().notifyEdited(getName(), ConfigChange(editPath, body, request), old, now);
    // Enabled means a usable hash: "!" or "*" count as disabled, so the account notification fires
    // only when the edit crosses between the two.
    const bool wasEnabled = old.hasPasswordHash();
    const bool isEnabled = now.hasPasswordHash();
    if (wasEnabled != isEnabled) {
        CommandNotifier& notifier = Notifiers::instance().getCommandNotifier();
        if (isEnabled)
            notifier.notifyAccountEnabled(session, name);
        else
            notifier.notifyAccountDisabled(session, name);
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
