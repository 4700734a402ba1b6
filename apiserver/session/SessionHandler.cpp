/*
 * Constructs the FastCGI session handler and provides its small helpers. The constructor sets
 * request defaults, builds the fixed internal session, and passes the default idle timeout on to
 * both authorizers. Later requests pick their authorizer by client kind. `initialize` loads the
 * controllers under the handler's lock and accepts them only if the database reconciliation also
 * succeeds. The remaining helpers name the FastCGI role, recognize the login-free policy request
 * and empty the body buffers.
 */
#include "session/SessionHandler.h"

#include "nrv/Logger.h"
#include "session/Authorizer.h"
#include "session/UrlDecoder.h"

namespace NRV {
namespace API {

namespace {

// The session of requests that programs on the device itself make.
Session buildInternalSession() {
    // An empty user name, the loopback address, the admin role and the IPC flag, with no token.
    return Session(Session::Builder("").setAddress("127.0.0.1").setRole(UserRole::admin().str()).setIpcUser(true));
}

}  // namespace

SessionHandler::SessionHandler(Authorizer* webAuthorizer, Authorizer* agentAuthorizer)
    : m_environment(Json::objectValue),
      m_request(Json::objectValue),
      m_fcgiRole(ROLE_RESPONDER),
      m_methodCode(METHOD_GET),
      m_isBrowser(false),
      m_lock(new Lock()),
      m_initialized(false),
      m_authorized(false),
      m_banned(false),
      m_webAuthorizer(webAuthorizer),
      m_agentAuthorizer(agentAuthorizer),
      m_bruteForcePrevention(false),
      m_failAttempts(0),
      m_lockoutSeconds(0),
      m_sessionTimeout(DEFAULT_SESSION_TIMEOUT),
      m_internalSession(buildInternalSession()),
      m_controllersDirectory("/etc/api"),
      m_controllerFactory(nullptr),
      m_uploads("/var/tmp"),
      m_stdInLength(0),
      m_stdInRead(false),
      m_stdInTooLarge(false),
      m_channel(nullptr),
      m_requestCount(0) {
    // The initializer list sets only the field; this call also passes the timeout on to the
    // authorizers.
    setSessionTimeout(DEFAULT_SESSION_TIMEOUT);
}

SessionHandler::~SessionHandler() = default;

void SessionHandler::setSessionTimeout(int32_t seconds) {
    m_sessionTimeout = seconds;
    if (m_webAuthorizer) m_webAuthorizer->setTimeout(seconds);
    if (m_agentAuthorizer) m_agentAuthorizer->setTimeout(seconds);
}

Authorizer* SessionHandler::requestAuthorizer() const {
    // Browser requests use the web authorizer and every other client uses the agent one; either
    // may be null.
    return m_isBrowser ? m_webAuthorizer.get() : m_agentAuthorizer.get();
}

bool SessionHandler::initialize(ControllerFactoryInterface* factory) {
    if (factory == nullptr) {
        NRV_LOG_ERROR("[SESSION] Controller Factory is NULL");
        return false;
    }
    LockGuard guard(*m_lock);
    m_controllerFactory = factory;
    // The flag is cleared first, so a failed reload leaves the handler uninitialized.
    // Reconciliation runs only after the controllers loaded.
    m_initialized = false;
    if (loadControllers(factory)) m_initialized = reconcileDatabase();
    return m_initialized;
}

void SessionHandler::stop() { onStop(); }

void SessionHandler::setEnvironment(const std::string& name, const std::string& value) { m_environment[name] = value; }

void SessionHandler::unsetEnvironment(const std::string& name) { m_environment.removeMember(name); }

std::string SessionHandler::getRoleName() const {
    // Any role code other than authorizer or filter is reported as "RESPONDER".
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
    // The query is dropped and trailing slashes are ignored, so "/api/policy//?x=1" matches. "/"
    // and "" find no non-slash character and do not match.
    const std::string uri = m_requestUri.substr(0, m_requestUri.find('?'));
    const std::size_t end = uri.find_last_not_of('/');
    return end != std::string::npos && uri.compare(0, end + 1, POLICY_PATH) == 0;
}

// Swapping with an empty vector frees the capacity, which `clear()` would keep.
void SessionHandler::clearStdIn() { std::vector<std::string>().swap(m_stdIn); }

}  // namespace API
}  // namespace NRV
