// The accept loop and the steps of one request.
#include <exception>

#include "nrv/Logger.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/FastCgiChannel.h"
#include "session/LogRedaction.h"
#include "session/SessionHandler.h"
#include "session/UrlDecoder.h"

namespace NRV {
namespace API {

namespace {

// The handler whose request is being served: requests are served one at a
// time, and an upload handler asks it which files the request stored.
SessionHandler* servingHandler = nullptr;

// Marks a handler as the one serving for the length of its loop.
class Serving {
public:
    explicit Serving(SessionHandler* handler) : m_previous(servingHandler) { servingHandler = handler; }
    ~Serving() { servingHandler = m_previous; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    SessionHandler* m_previous;
};

}  // namespace

bool SessionHandler::isStoredUpload(const std::string& path) {
    return servingHandler != nullptr && servingHandler->m_uploads.isStored(path);
}

void SessionHandler::processRequests() {
    FastCgiChannel channel;
    processRequests(channel);
}

void SessionHandler::processRequests(RequestChannel& channel) {
    if (m_urlDecoder.isNull()) m_urlDecoder.reset(new UrlDecoder());
    m_channel = &channel;
    const Serving serving(this);
    m_uploads.removeLeftovers();
    while (channel.accept()) {
        ++m_requestCount;
        NRV_LOG_INFO("[SESSION] Starting FCGI Request [%d]", m_requestCount);
        try {
            readRequest();
            logRequestTrace();
            switch (m_fcgiRole) {
                case ROLE_AUTHORIZER: answerAuthorizer(); break;
                case ROLE_FILTER: answerFilter(); break;
                default: handleResponder(); break;
            }
        } catch (const std::exception& error) {
            answerUnexpectedFailure(error.what());
        }
        logAnswerTrace();
        channel.writeOutput(m_outputText);
        channel.writeError(m_errorText);
        releaseRequestBuffers();
        NRV_LOG_INFO("[SESSION] Ending FCGI Request [%d] as [%s]\n", m_requestCount, getRoleName().c_str());
    }
    m_channel = nullptr;
    m_urlDecoder.reset();
}

void SessionHandler::answerAuthorizer() {
    // The web server grants whatever it guards with this answer, so only a
    // live session or the device's own programs (served without a login)
    // get through.
    const bool granted = isLoopbackRequest() || carriesValidSessionToken();
    m_outputText = granted ? "Status: 200 OK\r\n\r\n" : "Status: 401 Unauthorized\r\n\r\n";
}

void SessionHandler::answerFilter() { m_outputText.clear(); }

void SessionHandler::handleResponder() {
    const uint64_t startMicros = System::monoTimeMicros();
    NRV_LOG_ERROR("[SESSION] Response Started");
    if (m_stdInTooLarge) {
        refuseOversizedBody();
        return;
    }
    if (isPolicyRequest()) {
        // The policy answer needs no login: it must not run with the role of
        // whoever was served before.
        m_userRole.clear();
        m_currentSession = Json::Value();
        handleRequest();
        return;
    }
    if (!checkAccess()) return;
    if (!handleAuthorization()) return;
    handleRequest();
    NRV_LOG_DEBUG("SESSION_TIME [%f] [%s]", static_cast<double>(System::monoTimeMicros() - startMicros) / 1e6,
                  LogRedaction::redactUri(m_path, *m_urlDecoder).c_str());
}

void SessionHandler::handleRequest() {
    parsePath();
    if (!readBody()) return;
    if (filterRequest()) route();
    writeResponse();
}

void SessionHandler::refuseOversizedBody() {
    m_response.setError("request body too large: at most " + std::to_string(MAX_STDIN_SIZE) + " bytes are accepted", 400);
    writeResponse();
}

void SessionHandler::answerUnexpectedFailure(const char* what) {
    NRV_LOG_ERROR("[SESSION] Request [%d] failed: %s", m_requestCount, what);
    m_response.setError("internal server error", 500);
    m_cookieHeaderText.clear();
    writeResponse();
}

void SessionHandler::releaseRequestBuffers() {
    clearStdIn();
    // Whatever the answer, refused by a role included, nothing uploaded stays.
    m_uploads.removeAll();
    m_requestData = Json::Value();
    m_uploadedFiles = Json::Value();
    std::string().swap(m_outputText);
    std::string().swap(m_errorText);
    std::string().swap(m_jsonAnswerText);
    m_response.reset();
}

void SessionHandler::logStdInTrace() const {
    if (!Logger::isPrintable(Logger::TRACE_LEVEL) || m_stdIn.empty() || m_stdIn.front().empty()) return;
    const std::string& chunk = m_stdIn.front();
    if (LogRedaction::mentionsSecret(chunk)) {
        NRV_LOG_TRACE("[SESSION] [STDIN] (%d bytes): \n<password redacted>", static_cast<int>(chunk.size()));
    } else {
        NRV_LOG_TRACE("[SESSION] [STDIN] (%d bytes): \n%s", static_cast<int>(chunk.size()),
                      Text::forLog(chunk).c_str());
    }
}

void SessionHandler::logRequestTrace() const {
    if (!Logger::isPrintable(Logger::TRACE_LEVEL)) return;
    NRV_LOG_TRACE("[SESSION] Environment: \n%s",
                  LogRedaction::redactEnvironment(m_environment, *m_urlDecoder).toStyledString().c_str());
}

void SessionHandler::logAnswerTrace() const {
    if (!Logger::isPrintable(Logger::TRACE_LEVEL)) return;
    NRV_LOG_TRACE("[SESSION] [STDOUT]\n%s\n", LogRedaction::redactAnswer(m_outputText).c_str());
    NRV_LOG_TRACE("[SESSION] [STDERR]\n%s\n", m_errorText.c_str());
}

}  // namespace API
}  // namespace NRV
