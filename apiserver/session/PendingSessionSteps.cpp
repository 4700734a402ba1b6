// PLACEHOLDERS. The steps below belong to work that has not landed yet: the
// access and commissioning gate, login and token authorisation, sessions and
// multipart uploads. Each
// keeps the request path whole and fails closed; the real steps replace the
// bodies in this file.
#include "nrv/Logger.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

bool SessionHandler::carriesValidSessionToken() const {
    // Until sessions exist no token is valid.
    return false;
}

bool SessionHandler::isLoopbackRequest() {
    const Json::Value& environment = m_environment;
    const Json::Value& ipc = environment["SERVER_IPC"];
    if (isIpcLoopbackAllowed() && ipc.isString() && ipc.asString() == "yes") return true;
    const Json::Value& remote = environment["REMOTE_ADDR"];
    return isAddressLoopbackAllowed() && environment.isMember("SERVER_ADDR") && remote.isString() &&
           remote.asString() == "127.0.0.1";
}

bool SessionHandler::authorizeLoopback() {
    if (!isLoopbackRequest()) return false;
    m_authorized = true;
    m_userRole = "admin";
    m_currentSession = m_internalSession;
    m_response.setSuccess();
    composeJsonAnswer();
    return true;
}

bool SessionHandler::checkAccess() {
    if (isLoopbackRequest() || isCommissioned()) return true;
    m_response.setError("perform the 'commissioning'", 409);
    composeJsonAnswer();
    NRV_LOG_INFO("[SESSION] User must perform the 'commissioning'!");
    return false;
}

bool SessionHandler::handleAuthorization() {
    // Without tokens and login only requests of the device itself pass.
    m_userRole.clear();
    m_authorized = false;
    if (authorizeLoopback()) return true;
    m_response.setError("not logged in", 401);
    composeJsonAnswer();
    NRV_LOG_INFO("[SESSION] User could not be authorized!");
    m_outputText = m_jsonAnswerText;
    return false;
}

}  // namespace API
}  // namespace NRV
