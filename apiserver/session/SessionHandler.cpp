#include "session/SessionHandler.h"

#include <cstdlib>

#include "nrv/Logger.h"
#include "session/UrlDecoder.h"

namespace NRV {
namespace API {

namespace {

// The session of requests that programs on the device itself make.
Json::Value buildInternalSession() {
    Json::Value session(Json::objectValue);
    session["user"] = "";
    session["token"] = "";
    session["address"] = "127.0.0.1";
    session["port"] = "";
    session["permission"] = "admin";
    session["isremoteuser"] = false;
    session["isipcuser"] = true;
    return session;
}

}  // namespace

SessionHandler::SessionHandler()
    : m_environment(Json::objectValue),
      m_request(Json::objectValue),
      m_fcgiRole(ROLE_RESPONDER),
      m_methodCode(METHOD_GET),
      m_isBrowser(false),
      m_lock(new Lock()),
      m_initialized(false),
      m_authorized(false),
      m_bruteForcePrevention(false),
      m_failAttempts(0),
      m_lockoutSeconds(0),
      m_sessionTimeout(DEFAULT_SESSION_TIMEOUT),
      m_internalSession(buildInternalSession()),
      m_controllersDirectory("/etc/api"),
      m_controllerFactory(nullptr),
      m_uploadDirectory("/var/tmp"),
      m_stdInLength(0),
      m_stdInRead(false),
      m_stdInTooLarge(false),
      m_channel(nullptr),
      m_requestCount(0) {
    setSessionTimeout(DEFAULT_SESSION_TIMEOUT);
}

SessionHandler::~SessionHandler() = default;

void SessionHandler::setSessionTimeout(int32_t seconds) {
    // The authorizers take the timeout too once they exist.
    m_sessionTimeout = seconds;
}

void SessionHandler::setBruteForcePrevention(uint32_t failAttempts, uint32_t lockoutSeconds, bool enabled) {
    m_failAttempts = failAttempts;
    m_lockoutSeconds = lockoutSeconds;
    m_bruteForcePrevention = enabled;
}

bool SessionHandler::initialize(ControllerFactoryInterface* factory) {
    if (factory == nullptr) {
        NRV_LOG_ERROR("[SESSION] Controller Factory is NULL");
        return false;
    }
    LockGuard guard(*m_lock);
    m_controllerFactory = factory;
    m_initialized = false;
    if (loadControllers(factory)) m_initialized = reconcileDatabase();
    return m_initialized;
}

void SessionHandler::stop() { onStop(); }

void SessionHandler::setEnvironment(const std::string& name, const std::string& value) {
    m_environment[name] = value;
    ::setenv(name.c_str(), value.c_str(), 1);
}

void SessionHandler::unsetEnvironment(const std::string& name) {
    m_environment.removeMember(name);
    ::unsetenv(name.c_str());
}

std::string SessionHandler::getRoleName() const {
    switch (m_fcgiRole) {
        case ROLE_AUTHORIZER: return "AUTHORIZER";
        case ROLE_FILTER: return "FILTER";
        default: return "RESPONDER";
    }
}

bool SessionHandler::isPolicyRequest() const {
    // The policy itself and nothing else: "/api/policyx" or a path below the
    // policy must not skip the login. Trailing "/" and the query do not
    // change the path the router sees.
    static const std::string POLICY_PATH = "/api/policy";
    if (m_methodCode != METHOD_GET) return false;
    const std::string uri = m_requestUri.substr(0, m_requestUri.find('?'));
    const std::size_t end = uri.find_last_not_of('/');
    return end != std::string::npos && uri.compare(0, end + 1, POLICY_PATH) == 0;
}

void SessionHandler::clearStdIn() { std::vector<std::string>().swap(m_stdIn); }

}  // namespace API
}  // namespace NRV
