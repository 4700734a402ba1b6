/*
 * Drives a login through a PAM-style conversation held by the authentication-service manager, then
 * admits the user. login checks the user name, gets the conversation for the given id, refuses one
 * this authorizer did not leave waiting for the same user, and calls authenticate. An unfinished
 * conversation is recorded in m_pending, and its id, message and type go back with a 401. A
 * finished or failed one is removed from the manager and forgotten. admit then applies the
 * already-logged-in, capacity and role checks before storing the session under a fresh token.
 */
#include "session/Authorizer.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "session/AasManager.h"
#include "session/PermissionManager.h"

namespace NRV {
namespace API {

namespace {

const char* const PURPOSE_LOGIN = "login";
// The exact type and message the service reports for PAM's first hidden password prompt; both must
// match for the password to be fed in at once.
const char* const TYPE_HIDDEN_QUESTION = "question; input hide";
const char* const PASSWORD_PROMPT = "Password: ";
// The warning that precedes a forced password change; login takes one more step past it.
const char* const TYPE_WARNING = "warning";
const char* const PASSWORD_EXPIRED = "password expired";
// A fresh 128-bit token clashing with a stored one is beyond belief, but a
// clash would merge two sessions; draw again a few times rather than risk it.
const int TOKEN_DRAWS = 4;

}  // namespace

Response& Authorizer::login(const Session& session, const std::string& answer, const std::string& aasId,
                            bool remember) {
    LockGuard guard(*m_lock);
    clearAnswer();
    NRV_LOG_DEBUG("[Authorizer] login");

    // Kept separate from the emptiness test only so the log tells a missing user from an empty
    // one.
    const bool hasUser = session.isObject() && session.isMember(Session::KEY_USER);
    const std::string userName = session.getUser();
    if (!hasUser || userName.empty()) {
        NRV_LOG_DEBUG("[Authorizer] error: username not set");
        if (!hasUser)
            NRV_LOG_DEBUG("[Authorizer] !session.isMember(NRV::API::Session::KEY_USER)");
        else
            NRV_LOG_DEBUG("[Authorizer] session.getUserName() == ''");
        m_response.setError("username not set", 400);
        return m_response;
    }

    // The answer is a password or a PAM answer: the log shows only whether
    // one came.
    NRV_LOG_DEBUG("[Authorizer] login(name:%s, answer:%s, id:%s, remember:%s)", Text::forLog(userName).c_str(),
                  answer.empty() ? "" : "<redacted>", Text::forLog(aasId).c_str(), remember ? "true" : "false");
    NRV_LOG_DEBUG("[Authorizer] Step 1: Checking if user can be authenticated");

    AASManager& manager = getAASManager();
    // getAAS takes the id by reference and may replace it with the id of a new conversation, so
    // comparing it with aasId afterwards shows whether the requested conversation was found.
    std::string id = aasId;
    // Pruning first keeps m_pending from holding records of conversations the manager has already
    // let go.
    dropEndedConversations();
    AASPointer service = manager.getAAS(id, userName, PURPOSE_LOGIN, false);
    if (!service) {
        NRV_LOG_DEBUG("[Authorizer] Step 1: Error - AAS is null");
        m_response.setError("internal server error", 500);
        return m_response;
    }
    // An unchanged id means the request named an existing conversation, which must be pending here
    // for the same user and still be the same service object. When the id changed, a new
    // conversation was started and needs no such check.
    if (id == aasId && !continuesOwnConversation(id, userName, service)) {
        // Someone else's conversation, or one started for another purpose:
        // it stays with its owner, and this request is refused.
        NRV_LOG_DEBUG("[Authorizer] Step 1: Error - AAS failed conversation of another user");
        m_response.setError("authorize failed", 401);
        return m_response;
    }

    bool done = false;
    std::string message;
    std::string type;
    bool ok = service->authenticate(answer, done, message, type);
    // Example: a client sends its password with no aasID. The first call opens PAM and stops at
    // "Password: " as a hidden question, and this second call answers it. Any other first prompt
    // goes back to the client instead.
    if (ok && aasId.empty() && !answer.empty() && !done && type == TYPE_HIDDEN_QUESTION &&
        message == PASSWORD_PROMPT) {
        // A plain password login: the password answers PAM's first prompt.
        ok = service->authenticate(answer, done, message, type);
    }

    if (!ok) {
        // Both the record and the manager's conversation go, so a refused conversation cannot be
        // resumed.
        forgetConversation(id);
        manager.removeAAS(id);
        NRV_LOG_DEBUG("[Authorizer] Step 1: Error - AAS failed %s", message.c_str());
        m_response.setError("authorize failed", 401);
        return m_response;
    }

    bool passwordExpired = false;
    if (!done) {
        NRV_LOG_DEBUG("[Authorizer] Step 1: Warning - AAS continue %s", message.c_str());
        // When PAM only warns that the password has expired, one more step is taken. If it
        // succeeds and finishes, the login goes through with the expired flag set; otherwise the
        // new prompt goes back to the client.
        if (type == TYPE_WARNING && message == PASSWORD_EXPIRED)
            passwordExpired = service->authenticate(answer, done, message, type);
        if (!passwordExpired || !done) {
            NRV_LOG_DEBUG("[Authorizer] Step 1: Error - AAS continue %s", message.c_str());
            // Only a weak pointer is kept, so the record never keeps alive a conversation the
            // manager has dropped.
            m_pending[id] = PendingConversation{userName, service};
            m_response.setError("authorize continue", 401);
            Json::Value prompt(Json::objectValue);
            prompt["aasID"] = id;
            prompt["aasMsg"] = message;
            prompt["aasType"] = type;
            prompt["aasDone"] = done;
            m_response.setResult(prompt);
            return m_response;
        }
    }

    // The service stays alive through `service`, and for a remembered session through m_services,
    // after the manager forgets it.
    forgetConversation(id);
    manager.removeAAS(id);
    admit(session, service, passwordExpired, remember);
    return m_response;
}

void Authorizer::dropEndedConversations() {
    // The manager lets conversations expire on its own; their records go
    // here, so this list never outgrows the manager's.
    for (auto entry = m_pending.begin(); entry != m_pending.end();) {
        // erase returns the next entry, which keeps the loop valid while removing.
        if (entry->second.service.expired())
            entry = m_pending.erase(entry);
        else
            ++entry;
    }
}

bool Authorizer::continuesOwnConversation(const std::string& aasId, const std::string& userName,
                                          const AASPointer& service) {
    auto found = m_pending.find(aasId);
    // lock() yields null for an ended conversation, so an id the manager has reused for another
    // service does not match.
    return found != m_pending.end() && found->second.userName == userName &&
           found->second.service.lock() == service;
}

void Authorizer::forgetConversation(const std::string& aasId) {
    m_pending.erase(aasId);
}

void Authorizer::admit(const Session& session, const AASPointer& service, bool passwordExpired,
                       bool remember) {
    // Role and remote flag come from the service, not from the client's session; admit overwrites
    // them below.
    const UserRole role = service->getRole();
    const bool remote = service->isRemoteUser();
    const std::string userName = session.getUser();

    NRV_LOG_DEBUG("[Authorizer] Step 2: Checking if user is already logged in");
    std::string storedToken;
    // A user already holding a session from the same address gets that session back with no new
    // token. From another address the login is refused even though the credentials passed.
    if (findTokenOfUser(userName, storedToken)) {
        const Session stored(m_sessions[storedToken]);
        if (stored.getAddress() == session.getAddress()) {
            NRV_LOG_DEBUG("[Authorizer] Step 2a: User is already logged in");
            m_currentSession = stored;
            // Only the answer's copy carries the expired flag; the stored session keeps its own.
            m_currentSession.setPasswordExpired(passwordExpired);
            m_response.setSuccess();
            m_response.setResult(m_currentSession);
        } else {
            NRV_LOG_DEBUG("[Authorizer] Step 2b: Error - [%s] has already logged in from a different ip address",
                          Text::forLog(userName).c_str());
            m_response.setError("user is logged in from another ip address", 409);
        }
        return;
    }

    NRV_LOG_DEBUG("[Authorizer] Step 3: Checking if there is room to log in");
    // isFull takes the re-entrant lock again. With a maximum of 4 and four stored sessions, a new
    // user is refused here.
    if (isFull()) {
        NRV_LOG_DEBUG("[Authorizer] Step 3: Error - There is no room to log in");
        m_response.setError("maximum authorized users reached", 409);
        return;
    }

    NRV_LOG_DEBUG("[Authorizer] Step 4: Checking if user role [%s] permissions are present", role.str().c_str());
    // The role must be set and also known to the permission manager, or the user could act with no
    // permissions defined.
    if (role.isNone() || !PermissionManager::instance().hasRole(role.str())) {
        NRV_LOG_DEBUG("[Authorizer] Step 4: Error - No user role permissions are present.");
        m_response.setError("no user role permissions are present", 403);
        return;
    }

    Session admitted(session);
    admitted.setRole(role);
    admitted.setRemoteUser(remote);
    admitted.setPasswordExpired(passwordExpired);
    if (!remember) {
        // Authorises this request only; the service goes when login returns,
        // which ends its PAM transaction.
        m_currentSession = admitted;
        m_response.setSuccess();
        m_response.setResult(m_currentSession);
        return;
    }

    NRV_LOG_DEBUG("[Authorizer] Step 5: Logging User in");
    const std::string token = drawToken(userName);
    if (token.empty()) {
        NRV_LOG_ERROR("[Authorizer] Step 5: Error - No session token could be drawn");
        m_response.setError("internal server error", 500);
        return;
    }
    admitted.setToken(token);
    m_currentSession = admitted;
    // m_sessions is null before the first stored session and after logoutAll.
    if (!m_sessions.isObject())
        m_sessions = Json::Value(Json::objectValue);
    // Stores the session's plain JSON object under its token.
    m_sessions[token] = static_cast<const Json::Value&>(admitted);
    // All three stores are filled together, which keeps the token invariant, and the idle clock
    // for the session starts at login.
    m_services[token] = service;
    m_lastAccess[token] = nowSeconds();
    // The service's session is opened only once the session is stored.
    service->openSession();
    m_response.setSuccess();
    m_response.setResult(m_currentSession);
}

std::string Authorizer::drawToken(const std::string& userName) {
    // Example: a first draw that clashes with a stored token is followed by a second, unique one,
    // which is returned. Four clashes in a row give an empty token, and login answers 500.
    for (int draw = 0; draw < TOKEN_DRAWS; ++draw) {
        const std::string token = generateToken(userName);
        // An empty draw means the source failed, and it is passed on at once.
        if (token.empty())
            return token;
        if (!m_sessions.isObject() || !m_sessions.isMember(token))
            return token;
    }
    return std::string();
}

}  // namespace API
}  // namespace NRV
