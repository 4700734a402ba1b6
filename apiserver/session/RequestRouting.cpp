// Handing the request to the router.
#include "session/SessionHandler.h"
#include "session/UserRole.h"

namespace NRV {
namespace API {

void SessionHandler::route() {
    // SEAM until login and token authorisation exist: the only authorised
    // callers are then loopback requests, served as the internal
    // administrator. The authorisation step will put the caller's session
    // into the request record itself; this line goes then.
    if (m_authorized && m_currentSession.isObject()) m_request["session"] = m_currentSession;
    m_response = m_router.dispatch(toUserRole(m_userRole), m_methodCode, m_path, m_requestData, m_request);
}

}  // namespace API
}  // namespace NRV
