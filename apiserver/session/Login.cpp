// The session paths of the API itself (login, logout, whoami) and the
// authorisation of every other request.
#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "session/Authorizer.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

// The paths are matched with startsWith, so "/api/login?user=x" also counts as a login.
const char* const LOGIN_PATH = "/api/login";
const char* const LOGOUT_PATH = "/api/logout";
const char* const WHOAMI_PATH = "/api/whoami";

// Reads a string variable of the FastCGI environment record, or the fallback when the variable is
// absent or not a string; used here only for log text.
std::string environmentTextOr(const Json::Value& environment, const char* name, const char* fallback) {
    const Json::Value& value = environment[name];
    return value.isString() ? value.asString() : std::string(fallback);
}

// A session for the client's eyes: the cookie carries the token, and a
// script must not read it from an answer body.
Json::Value withoutToken(Json::Value session) {
    // The session is taken by value, so the caller's copy keeps its token; a value that is not an
    // object is returned unchanged.
    if (session.isObject()) session.removeMember(Session::KEY_TOKEN);
    return session;
}

}  // namespace

// An admin may end anyone's sessions. A none role on either side refuses. A user may end users and
// guests, a guest only guests, and any other role only its own role. For example, a user targeting
// an admin gets false.
bool SessionHandler::mayLogOutOther(const UserRole& callerRole, const UserRole& targetRole) {
    if (callerRole.isAdmin()) return true;
    if (callerRole.isNone() || targetRole.isNone()) return false;
    if (callerRole.isUser()) return targetRole.isUser() || targetRole.isGuest();
    if (callerRole.isGuest()) return targetRole.isGuest();
    return callerRole == targetRole;
}

// Clears the outcome of a previous request, so a reused handler never carries over an earlier
// session, role or answer text.
void SessionHandler::resetAuthorization() {
    m_statusLineText.clear();
    m_jsonAnswerText.clear();
    m_authorized = false;
    m_banned = false;
    m_userRole = UserRole::none().str();
    m_currentSession = Json::Value();
}

// Answers login, logout and whoami here and returns false with m_outputText already set. It
// returns true only when the request is authorised and should go on to its controller.
bool SessionHandler::handleAuthorization() {
    m_userRole = UserRole::none().str();
    // Logout comes before authorize() because logout does its own authorisation: token, loopback,
    // then credentials.
    if (Text::startsWith(m_requestUri, LOGOUT_PATH)) {
        logout();
        m_outputText = m_jsonAnswerText;
        return false;
    }

    m_authorized = authorize();
    if (m_authorized) {
        if (m_isBrowser) NRV_LOG_INFO("[SESSION] Authorized Web User %s", m_currentSession.toString().c_str());
        else NRV_LOG_INFO("[SESSION] Authorized Agent %s", m_currentSession.toString().c_str());
    } else {
        NRV_LOG_WARNING("[SESSION] AUTHORIZATION FAILED!  IP [%s] Port [%s] Code [%s]",
                        environmentTextOr(m_environment, "REMOTE_ADDR", "unknown").c_str(),
                        environmentTextOr(m_environment, "REMOTE_PORT", "unknown").c_str(),
                        m_response.getStatusText().c_str());
    }

    if (Text::startsWith(m_requestUri, LOGIN_PATH)) {
        // A successful login comes back from authorize() with no answer composed yet, so the
        // answer is built here once the token is removed from the result. A refused login keeps
        // the answer authorize() composed.
        if (m_authorized) m_response.setResult(withoutToken(m_response.getResult()));
        if (m_authorized) composeJsonAnswer();
        m_outputText = m_jsonAnswerText;
        return false;
    }
    if (Text::startsWith(m_requestUri, WHOAMI_PATH)) {
        if (m_authorized) {
            Response whoami;
            whoami.setSuccess();
            whoami.setResult(withoutToken(m_currentSession));
            // whoami builds its own answer with a fixed 200 status line and the session without
            // its token.
            m_outputText = std::string("Status: 200 OK\r\n\r\n") + whoami.toStyledString();
        } else {
            m_outputText = m_jsonAnswerText;
        }
        return false;
    }
    // Controllers find the caller's session, seen as its JSON value, under "session" in the
    // request record.
    if (m_authorized) m_request["session"] = static_cast<const Json::Value&>(m_currentSession);
    m_outputText = m_jsonAnswerText;
    return m_authorized;
}

bool SessionHandler::authorize() {
    NRV_LOG_TRACE("[SESSION] Authorization Started");
    m_response.reset();
    resetAuthorization();

    if (!Text::startsWith(m_requestUri, LOGIN_PATH)) {
        NRV_LOG_TRACE("[SESSION] Checking for Token");
        // A true result from checkToken means a token was present, while m_authorized says whether
        // it was good. A present but bad token ends the search here, without trying loopback.
        if (checkToken()) {
            if (m_authorized) NRV_LOG_DEBUG("[SESSION] Authorized Token Found!");
            else NRV_LOG_DEBUG("[SESSION] : Bad Token!");
            return m_authorized;
        }
        NRV_LOG_TRACE("[SESSION] Token Not Found");
        NRV_LOG_TRACE("[SESSION] Checking if Loopback Request");
        if (authorizeLoopback()) {
            NRV_LOG_DEBUG("[SESSION] Authorized on Loopback");
            return m_authorized;
        }
        NRV_LOG_TRACE("[SESSION] Not a Loopback Request");
    } else {
        NRV_LOG_TRACE("[SESSION] Checking for Login URL Option");
        Session credentials = readUrlCredentials();
        if (credentials.isNull()) {
            NRV_LOG_TRACE("[SESSION] Checking for Login POST Option");
            credentials = readPostCredentials();
        }
        if (credentials.isNull()) {
            NRV_LOG_TRACE("[SESSION] Checking for Login BASIC AUTH Option");
            credentials = readBasicCredentials();
        }
        // Banned credentials never reach loginCredentials; the token check below still runs for
        // them.
        if (!credentials.isNull() && isUserBanned(credentials)) {
            m_banned = true;
            m_authorized = false;
        }
        if (!m_banned) {
            loginCredentials(credentials);
            if (m_authorized) {
                NRV_LOG_DEBUG("[SESSION] Login Successful!");
                onLoginSuccess(m_currentSession);
                return true;
            }
            NRV_LOG_DEBUG("[SESSION] NOT AUTHORIZED!");
        }
        // A refused login from a browser that still holds a live session
        // stays authorised by that session.
        NRV_LOG_TRACE("[SESSION] Checking for Token");
        if (checkToken()) {
            if (m_authorized) NRV_LOG_DEBUG("[SESSION] Authorized Token Found!");
            else NRV_LOG_DEBUG("[SESSION] : Bad Token!");
        }
        // Called only when neither the credentials nor a token authorised the request; the
        // credentials may be null here.
        if (!m_authorized) onLoginFailure(credentials);
    }

    // A 501 left in the response is answered as 401 "not logged in".
    if (m_response.getCode() == 501) m_response.setError("not logged in", 401);
    // Reached by every refusal, and also by a login refused but then authorised by its token.
    composeStatusAndAnswer();
    NRV_LOG_INFO("[SESSION] User could not be authorized!");
    return m_authorized;
}

// Authorises in the order token, loopback, then the first credentials found (URL, POST, Basic). It
// then ends either the caller's own sessions or another user's, and always composes the answer
// itself.
void SessionHandler::logout() {
    NRV_LOG_DEBUG("[SESSION] Logout Started");
    resetAuthorization();
    // May be null. Then credentials are never checked and the logout is refused as unauthorised.
    Authorizer* authorizer = requestAuthorizer();

    NRV_LOG_TRACE("[SESSION] Checking for Token");
    if (checkToken()) {
        if (m_authorized) NRV_LOG_DEBUG("[SESSION] Authorized Token Found!");
        else NRV_LOG_DEBUG("[SESSION] : Bad Token!");
    } else {
        NRV_LOG_TRACE("[SESSION] Token Not Found");
    }
    if (!m_authorized) {
        NRV_LOG_TRACE("[SESSION] Checking if Loopback Request");
        if (authorizeLoopback()) NRV_LOG_DEBUG("[SESSION] Authorized on Loopback");
        else NRV_LOG_TRACE("[SESSION] Not a Loopback Request");
    }

    if (!m_authorized) {
        NRV_LOG_TRACE("[SESSION] Checking for URL Authorization Option");
        Session credentials = readUrlCredentials();
        if (!credentials.isNull()) {
            NRV_LOG_TRACE("[SESSION] URL Authorization Option");
        } else {
            NRV_LOG_TRACE("[SESSION] Checking for POST Authorization Option");
            credentials = readPostCredentials();
            if (!credentials.isNull()) {
                NRV_LOG_TRACE("[SESSION] POST Authorization Option");
            } else {
                NRV_LOG_TRACE("[SESSION] Checking for BASIC Authorization Option");
                credentials = readBasicCredentials();
                if (!credentials.isNull()) NRV_LOG_TRACE("[SESSION] BASIC Authorization Option");
            }
        }
        if (!credentials.isNull()) {
            if (isUserBanned(credentials)) {
                m_banned = true;
            } else if (authorizer != nullptr) {
                m_currentSession = credentials;
                // The password comes from the REMOTE_PASSWD variable; an absent or non-string
                // value is checked as an empty password.
                const Json::Value& password = getEnvironmentRecord()["REMOTE_PASSWD"];
                NRV_LOG_TRACE("[SESSION] login trying");
                // Checks the credentials without keeping a new session.
                m_response = authorizer->login(credentials, password.isString() ? password.asString() : "", "", false);
                const int32_t code = m_response.getCode();
                // A 409 still proves the credentials: they were right, but no free session was
                // left.
                if (m_response.isSuccess() || code == 409) {
                    // Right credentials without a free session may still log
                    // out their own session.
                    // The credentials carry no role: it is the checked
                    // session's, or the stored user's when none was free.
                    UserRole role;
                    if (m_response.isSuccess()) {
                        role = authorizer->getCurrentSession().getRole();
                    } else {
                        NRV_LOG_TRACE("[SESSION] 409 Conflict");
                        authorizer->getUserRole(credentials.getUser(), role);
                    }
                    m_userRole = role.str();
                    m_authorized = true;
                } else {
                    NRV_LOG_TRACE("[SESSION] login error:%i", static_cast<int>(code));
                    // This early return skips deleteCookie, so a failed credential check leaves
                    // the client's cookie in place.
                    if (code == 400) {
                        m_statusLineText = "Status: 400 Bad Request\r\n";
                    } else if (code == 401) {
                        m_statusLineText = "Status: 401 Unauthorized\r\n";
                    } else {
                        m_statusLineText = "Status: " + m_response.getStatusText() + "\r\n";
                    }
                    composeJsonAnswer();
                    m_authorized = false;
                    return;
                }
            }
        }
    }

    // A banned caller ends no session; the status line below is built from whatever m_response
    // already holds.
    if (m_banned) {
        NRV_LOG_WARNING("[SESSION] User is banned! : Logout command can only be called by authorized users!");
    } else if (!m_authorized || authorizer == nullptr) {
        NRV_LOG_WARNING("[SESSION] User is not authorized! : Logout command can only be called by authorized users!");
        m_response.setError("logout command requires authorized user.", 401);
    } else {
        NRV_LOG_TRACE("[SESSION] User is Authorized and not banned");
        // The member only has to be present: a target that is not a string is passed on as an
        // empty name.
        if (m_request.isMember("logoutUser")) {
            NRV_LOG_TRACE("[SESSION] Logging out someone else");
            const Json::Value& target = getRequestRecord()["logoutUser"];
            logOutOthers(*authorizer, target.isString() ? target.asString() : std::string());
        } else {
            const std::string user = m_currentSession.getUser();
            NRV_LOG_INFO("[SESSION] Logging out this user [%s]!", Text::forLog(user).c_str());
            m_response = authorizer->logoutUser(user);
        }
        // onLogout sees the ended session before the token is stripped from the answer.
        if (m_response.isSuccess() && m_response.hasResult()) onLogout(Session(m_response.getResult()));
        if (m_response.hasResult()) m_response.setResult(withoutToken(m_response.getResult()));
    }

    // Every outcome that reaches this line, refusals included, also deletes the cookie.
    m_statusLineText = "Status: " + m_response.getStatusText() + "\r\n" + deleteCookie();
    composeJsonAnswer();
}

// Admins skip the role lookup entirely. For anyone else, a target whose role cannot be found is
// refused with 403, just like a role the caller may not end.
void SessionHandler::logOutOthers(Authorizer& authorizer, const std::string& target) {
    const UserRole callerRole = toUserRole(m_userRole);
    UserRole targetRole;
    const bool allowed =
        callerRole.isAdmin() || (authorizer.getUserRole(target, targetRole) && mayLogOutOther(callerRole, targetRole));
    if (!allowed) {
        NRV_LOG_INFO("[SESSION] Not allowed to log out another user");
        m_response.setError("not allowed to logout [" + target + "] user", 403);
        return;
    }
    NRV_LOG_INFO("[SESSION] Logging out another user [%s]", Text::forLog(target).c_str());
    m_response = authorizer.logoutUser(target);
}

// An empty kept token ends every session of the user in both authorizers.
void SessionHandler::logoutUser(const std::string& userName) {
    // No session has an empty token: none is kept.
    endOtherSessions(userName, std::string());
}

// The web authorizer comes first, then the agent one; a null authorizer is skipped, and onLogout
// runs for each session that was ended.
void SessionHandler::endOtherSessions(const std::string& userName, const std::string& keptToken) {
    for (Authorizer* authorizer : {m_webAuthorizer.get(), m_agentAuthorizer.get()}) {
        if (authorizer == nullptr) continue;
        for (const Session& ended : authorizer->endOtherSessions(userName, keptToken)) onLogout(ended);
    }
}

}  // namespace API
}  // namespace NRV
