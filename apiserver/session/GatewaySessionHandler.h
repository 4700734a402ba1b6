#pragma once
// The session handler that the gateway's API server runs: one per process.
// PLACEHOLDER for the gateway's own hooks (authorizers, notifiers, method
// blocking, database reconciliation, commissioning), which are not built
// yet; until then it is the base handler.
#include "session/SessionHandler.h"

namespace NRV {
namespace GWX {

class SessionHandler : public NRV::API::SessionHandler {
public:
    // Created on first use, never destroyed.
    static SessionHandler& instance();

    // The request loop; returns when the FastCGI library accepts no more.
    void run() { processRequests(); }

private:
    SessionHandler() = default;
};

}  // namespace GWX
}  // namespace NRV
