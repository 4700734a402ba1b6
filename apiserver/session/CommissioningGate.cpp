// Requests that need no login (those of programs on the device itself) and
// the gate that keeps everything else out until the device is commissioned.
#include "nrv/Logger.h"
#include "nrv/Text.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace API {

namespace {

const char* const COMMISSIONING_PATH = "/api/commissioning";

}  // namespace

bool SessionHandler::isLoopbackRequest() {
    const Json::Value& ipc = getEnvironmentRecord()["SERVER_IPC"];
    if (isIpcLoopbackAllowed() && ipc.isString() && ipc.asString() == "yes") return true;
    const Json::Value& remote = getEnvironmentRecord()["REMOTE_ADDR"];
    return isAddressLoopbackAllowed() && m_environment.isMember("SERVER_ADDR") && remote.isString() &&
           remote.asString() == "127.0.0.1";
}

bool SessionHandler::authorizeLoopback() {
    if (!isLoopbackRequest()) return false;
    m_authorized = true;
    m_userRole = UserRole::admin().str();
    m_currentSession = m_internalSession;
    m_response.setSuccess();
    m_statusLineText = "Status: 200 OK\r\n";
    composeJsonAnswer();
    return true;
}

bool SessionHandler::checkAccess() {
    if (isLoopbackRequest()) return true;
    if (checkCommissioning()) return true;
    m_outputText = m_jsonAnswerText;
    return false;
}

bool SessionHandler::checkCommissioning() {
    NRV_LOG_TRACE("[SESSION] Commissioning Started");
    m_response.reset();
    resetAuthorization();
    if (!Text::startsWith(m_requestUri, COMMISSIONING_PATH)) {
        if (isCommissioned()) return true;
        m_response.setError("perform the 'commissioning'", 409);
        composeStatusAndAnswer();
        NRV_LOG_INFO("[SESSION] User must perform the 'commissioning'!");
        return false;
    }
    // Served before any login: the answer ends the request whatever it says.
    readBody();
    answerCommissioning(m_requestData);
    composeStatusAndAnswer();
    return false;
}

void SessionHandler::answerCommissioning(const Json::Value& requestData) {
    (void)requestData;
    m_response.setError("commissioning not supported", 400);
}

}  // namespace API
}  // namespace NRV
