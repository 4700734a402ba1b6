#pragma once
// The session handler that the gateway's API server runs: one per process.
// It reconciles and verifies the configuration layers once the controllers
// are loaded. PLACEHOLDER for the gateway's other hooks (authorizers,
// notifiers, method blocking, commissioning), which are not built yet.
#include "session/SessionHandler.h"

namespace NRV {
namespace GWX {

class SessionHandler : public NRV::API::SessionHandler {
public:
    // Created on first use, never destroyed.
    static SessionHandler& instance();

    // The request loop; returns when the FastCGI library accepts no more.
    void run() { processRequests(); }

protected:
    // The layer versions, then the contents; the manifest's controllers do
    // the work.
    bool reconcileDatabase() override;
    // Loads the configuration when nothing has loaded it yet.
    void onStop() override;

private:
    SessionHandler() = default;
};

}  // namespace GWX
}  // namespace NRV
