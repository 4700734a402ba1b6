// Reading login credentials from the query, the body or a BASIC
// authorisation header. The password and the PAM answer go into the
// request's environment record only; logins read them back from there.
#include <map>

#include "core/TextValidators.h"
#include "nrv/StrictJson.h"
#include "nrv/Text.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

const char* const USERNAME = "username";
const char* const PASSWORD = "password";
const char* const AAS_ID = "aasID";
const char* const AAS_ANSWER = "aasAnswer";
const char* const CREDENTIAL_NAMES[] = {USERNAME, PASSWORD, AAS_ID, AAS_ANSWER};

bool isCredentialName(const std::string& name) {
    for (const char* known : CREDENTIAL_NAMES) {
        if (name == known) return true;
    }
    return false;
}

std::string environmentText(const Json::Value& environment, const char* name) {
    const Json::Value& value = environment[name];
    return value.isString() ? value.asString() : std::string();
}

// The credential members of a JSON body; false when it is no object with a
// user name, or a credential member is not a text.
bool readJsonCredentials(const std::string& body, std::map<std::string, std::string>& values) {
    Json::Value document;
    std::string errors;
    if (!parseStrictJson(body, document, errors) || !document.isObject() || !document.isMember(USERNAME)) return false;
    for (const char* name : CREDENTIAL_NAMES) {
        if (!document.isMember(name)) continue;
        if (!document[name].isString()) return false;
        values[name] = document[name].asString();
    }
    return true;
}

// "name=value" pieces joined by "&", values as they stand; a piece with a
// second "=" is ignored.
void readFormCredentials(const std::string& body, std::map<std::string, std::string>& values) {
    for (const std::string& piece : Text::split(body, '&')) {
        const std::vector<std::string> parts = Text::split(piece, '=');
        if (parts.size() == 2 && isCredentialName(parts[0])) values[parts[0]] = parts[1];
    }
}

}  // namespace

Session SessionHandler::credentialsSession(const std::string& user, const std::map<std::string, std::string>& values) {
    setEnvironment("REMOTE_USER", user);
    const auto password = values.find(PASSWORD);
    if (password != values.end()) setEnvironment("REMOTE_PASSWD", password->second);
    const auto aasId = values.find(AAS_ID);
    if (aasId != values.end()) {
        setEnvironment("REMOTE_AASID", aasId->second);
        const auto aasAnswer = values.find(AAS_ANSWER);
        if (aasAnswer != values.end()) setEnvironment("REMOTE_AASANSWER", aasAnswer->second);
    }
    Session session(Session::Builder(user)
                        .setAddress(environmentText(m_environment, "REMOTE_ADDR"))
                        .setPort(environmentText(m_environment, "REMOTE_PORT")));
    session.updateTimestamp();
    return session;
}

Session SessionHandler::readUrlCredentials() {
    const Json::Value& user = getRequestRecord()[USERNAME];
    if (!user.isString()) return Session();
    std::map<std::string, std::string> values;
    for (const char* name : CREDENTIAL_NAMES) {
        const Json::Value& value = getRequestRecord()[name];
        if (value.isString()) values[name] = value.asString();
    }
    return credentialsSession(user.asString(), values);
}

Session SessionHandler::readPostCredentials() {
    readStdin();
    if (m_stdIn.empty() || m_stdIn.front().empty()) return Session();
    const std::string& body = m_stdIn.front();
    std::map<std::string, std::string> values;
    if (!readJsonCredentials(body, values)) {
        values.clear();
        readFormCredentials(body, values);
    }
    const auto user = values.find(USERNAME);
    if (user == values.end()) return Session();
    return credentialsSession(user->second, values);
}

Session SessionHandler::readBasicCredentials() {
    if (!m_environment.isMember("HTTP_AUTHORIZATION")) return Session();
    const std::string header = environmentText(m_environment, "HTTP_AUTHORIZATION");
    const std::size_t blank = header.find(' ');
    if (blank == std::string::npos || header.compare(0, blank, "Basic") != 0) return Session();
    const std::string decoded = base64Decode(header.substr(blank + 1));
    // The user name ends at the first ":"; the password may hold more.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return Session();
    std::map<std::string, std::string> values;
    values[PASSWORD] = decoded.substr(colon + 1);
    return credentialsSession(decoded.substr(0, colon), values);
}

}  // namespace API
}  // namespace NRV
