// Authorising a request by its session token, logging credentials in, and
// the token cookie that carries the session between browser requests.
#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "session/Authorizer.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

const char* const STATUS_OK_LINE = "Status: 200 OK\r\n";
const char* const DEFAULT_REDIRECT = "/index.html";
// Pages a login must not lead back to.
const char* const NO_REDIRECT_PAGES[] = {"/login.html", "/logout.html", "/restart.html"};

// A missing entry and one that is not a JSON string both give an empty string. Callers that must
// tell the two apart test isMember first.
std::string environmentText(const Json::Value& environment, const char* name) {
    const Json::Value& value = environment[name];
    return value.isString() ? value.asString() : std::string();
}

}  // namespace

std::string SessionHandler::setCookie(const std::string& token) {
    // A page served over plain http could not send a Secure cookie back.
    const bool plainHttp = Text::startsWith(environmentText(m_environment, "HTTP_REFERER"), "http://");
    return std::string("Set-Cookie: ") + TOKEN_COOKIE + "=" + token + "; Path=/" + "; SameSite=Strict" +
           (plainHttp ? "" : "; Secure") + "; HttpOnly" + "\r\n";
}

// The expiry date lies in the past, so a browser drops the cookie. The stored cookie header text
// is cleared first, so the handler no longer holds a Set-Cookie line for the token.
std::string SessionHandler::deleteCookie() {
    m_cookieHeaderText.clear();
    return std::string("Set-Cookie: ") + TOKEN_COOKIE + "=deleted; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT \r\n";
}

// The name must match the text before a cookie's first '=' exactly: with name "tok", "tok=xyz"
// matches but "tokx=1" does not. The value is everything after that '=', so "tok=a=b" gives "a=b".
// The first match wins, and value is left untouched when none matches.
bool SessionHandler::findCookie(const std::string& header, const std::string& name, std::string& value) {
    for (const std::string& piece : Text::split(header, ';')) {
        const std::string cookie = Text::trim(piece);
        const std::size_t equals = cookie.find('=');
        if (equals == std::string::npos || cookie.compare(0, equals, name) != 0 || equals != name.size()) continue;
        value = cookie.substr(equals + 1);
        return true;
    }
    return false;
}

std::string SessionHandler::requestToken() const {
    // A Cookie header decides alone: without the token cookie the request
    // carries no token, whatever its query says.
    if (m_environment.isMember("HTTP_COOKIE")) {
        std::string token;
        // The result of findCookie is ignored: token stays empty when the header lacks the cookie.
        findCookie(environmentText(m_environment, "HTTP_COOKIE"), TOKEN_COOKIE, token);
        return token;
    }
    const Json::Value& token = m_request["token"];
    return token.isString() ? token.asString() : std::string();
}

// Only asks the authorizer. Unlike checkToken, it changes no state of the handler and composes no
// answer.
bool SessionHandler::carriesValidSessionToken() {
    const std::string token = requestToken();
    Authorizer* authorizer = requestAuthorizer();
    return !token.empty() && authorizer != nullptr && authorizer->isLoggedIn(token);
}

// Returns false only when the request carries no token, leaving the handler unchanged. Otherwise
// it returns true with the answer composed, and m_authorized tells whether the token was accepted.
bool SessionHandler::checkToken() {
    const std::string token = requestToken();
    if (token.empty()) return false;
    Authorizer* authorizer = requestAuthorizer();

    if (authorizer != nullptr && authorizer->isLoggedIn(token)) {
        m_authorized = true;
        m_response.setSuccess();
        m_userRole = authorizer->getRole(token).str();
        m_currentSession = authorizer->getSession(token);
        m_bruteForce.clearStrikes(m_currentSession.getUser());
        m_statusLineText = STATUS_OK_LINE;
        const Json::Value& inactivity = getRequestRecord()["inactivity"];
        // The request counts as a poll when it has an "inactivity" member whose value is anything
        // but the string "false". For example, "true" or a JSON boolean false skips touchSession
        // and sends no cookie, while "false" refreshes both.
        if (m_request.isMember("inactivity") && !(inactivity.isString() && inactivity.asString() == "false")) {
            // A poll that must not keep the session alive.
            m_cookieHeaderText.clear();
        } else {
            authorizer->touchSession(token);
            NRV_LOG_TRACE("[SESSION] Updating Cookie Expiration");
            m_cookieHeaderText = setCookie(token);
            // The refreshed cookie goes out with the status line, so one string carries both
            // headers.
            m_statusLineText += m_cookieHeaderText;
        }
        composeJsonAnswer();
        return true;
    }

    // Later steps of this request must not see the stale token.
    unsetEnvironment("HTTP_COOKIE");
    // When the authorizer is full, the token is refused with 409 instead of 401, and the cookie is
    // deleted in both cases.
    if (authorizer != nullptr && authorizer->isFull()) {
        m_statusLineText = "Status: 409 Conflict\r\n" + deleteCookie();
        m_response.setError("maximum users already logged in", 409);
    } else {
        m_statusLineText = "Status: 401 Unauthorized\r\n" + deleteCookie();
        m_response.setError("token is not valid", 401);
    }
    composeJsonAnswer();
    m_authorized = false;
    return true;
}

bool SessionHandler::loginCredentials(const Session& credentials) {
    Authorizer* authorizer = requestAuthorizer();
    std::string aasId;
    std::string answer;
    // With REMOTE_AASID present, the answer comes from REMOTE_AASANSWER. Otherwise it is the
    // password, and aasId stays empty.
    if (m_environment.isMember("REMOTE_AASID")) {
        aasId = environmentText(m_environment, "REMOTE_AASID");
        answer = environmentText(m_environment, "REMOTE_AASANSWER");
    } else {
        answer = environmentText(m_environment, "REMOTE_PASSWD");
    }

    if (credentials.isNull()) {
        m_response.setError("username and password are required to login", 400);
    } else if (authorizer == nullptr) {
        m_response.setError("internal server error", 500);
    } else {
        m_response = authorizer->login(credentials, answer, aasId, true);
    }

    if (m_response.isError()) {
        const int32_t code = m_response.getCode();
        // Error codes 400 and 409 keep their own status lines, and every other code is sent as
        // 401.
        m_statusLineText = code == 400   ? "Status: 400 Bad Request\r\n"
                           : code == 409 ? "Status: 409 Conflict\r\n"
                                         : "Status: 401 Unauthorized\r\n";
        // A conversation that waits for its next answer is no refusal.
        if (code != 400 && code != 409 && !m_response.hasResult() && m_bruteForcePrevention) {
            // Example with m_failAttempts 5 and remaining 3: the log reads "Strike [2 of 5]", and
            // the text ends ". 3 attempts remaining.". At 0 it adds the ban in whole minutes, so
            // lockout 90 seconds reads "banned for 1 minutes".
            const uint32_t remaining = strikeAgainstUser(credentials);
            NRV_LOG_WARNING("[SESSION] Strike [%u of %u] against user [%s]", m_failAttempts - remaining, m_failAttempts,
                            Text::forLog(credentials.getUser()).c_str());
            std::string text = m_response.getErrorText() + ". " + Text::format(remaining) + " attempts remaining.";
            if (remaining == 0) text += " banned for " + Text::format(m_lockoutSeconds / 60) + " minutes.";
            m_response.setError(text, 401);
        }
        composeJsonAnswer();
        m_authorized = false;
        return true;
    }

    m_currentSession = authorizer->getCurrentSession();
    const std::string token = m_currentSession.getToken();
    // The rest of the request sees the new session as its cookie.
    setEnvironment("HTTP_COOKIE", std::string(TOKEN_COOKIE) + "=" + token);
    m_userRole = m_currentSession.getRoleName();
    m_bruteForce.clearStrikes(m_currentSession.getUser());
    m_statusLineText = setCookie(token) + STATUS_OK_LINE;
    addReferrer();
    composeJsonAnswer();
    m_authorized = true;
    return true;
}

void SessionHandler::addReferrer() {
    // With no Referer, the answer carries no referrer key at all.
    if (!m_environment.isMember("HTTP_REFERER")) return;
    static const std::string MARK = "referrer=";
    const std::string referer = environmentText(m_environment, "HTTP_REFERER");
    const std::size_t mark = referer.find(MARK);
    std::string target = mark == std::string::npos ? DEFAULT_REDIRECT : referer.substr(mark + MARK.size());
    for (const char* page : NO_REDIRECT_PAGES) {
        if (target.find(page) != std::string::npos) target = DEFAULT_REDIRECT;
    }
    m_response[Response::KEY_REFERRER] = target;
}

}  // namespace API
}  // namespace NRV
