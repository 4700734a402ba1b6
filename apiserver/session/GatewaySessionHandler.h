#pragma once
// The session handler that the gateway's API server runs: one per process.
// It fixes the two authorizers (10 browser sessions, 25 agent sessions),
// reports logins, logouts and bans to the command notifier, blocks
// modifying requests while changes are being applied, reconciles and
// verifies the configuration layers once the controllers are loaded, and
// commissions a new device: the first administrator and its password.
#include <cstdint>
#include <set>
#include <string>

#include "session/SessionHandler.h"

namespace NRV {
namespace GWX {

class SessionHandler : public NRV::API::SessionHandler {
public:
    static const int32_t WEB_SESSIONS = 10;
    static const int32_t AGENT_SESSIONS = 25;

    // Created on first use, never destroyed.
    static SessionHandler& instance();

    // The request loop; returns when the FastCGI library accepts no more.
    void run() { processRequests(); }

    // Methods (GET, PUT, POST, DELETE codes) that callers other than the
    // device itself may use; all four at start.
    void allowRequestMethod(uint8_t method);
    void disallowRequestMethod(uint8_t method);

protected:
    SessionHandler();
    // With other authorizers (taking ownership), for tests.
    SessionHandler(NRV::API::Authorizer* webAuthorizer, NRV::API::Authorizer* agentAuthorizer);

    // The inter-process marker of the web server's local socket alone makes
    // a request the device's own: a TCP caller from 127.0.0.1 logs in.
    bool isAddressLoopbackAllowed() override { return false; }
    void onLoginSuccess(const NRV::API::Session& session) override;
    void onLoginFailure(const NRV::API::Session& session) override;
    void onUserBanned(const NRV::API::Session& session) override;
    void onLogout(const NRV::API::Session& session) override;
    // Refuses blocked methods with 412 unless the device itself asks.
    bool filterRequest() override;
    // The layer versions, then the contents; the manifest's controllers do
    // the work.
    bool reconcileDatabase() override;
    // Loads the configuration when nothing has loaded it yet.
    void onStop() override;
    void answerCommissioning(const Json::Value& requestData) override;
    bool isCommissioned() override;

private:
    // Creates the administrator account without a password; false with the
    // response set when it cannot be made.
    bool createAdministrator(const std::string& user);
    // One step of the password conversation of the account made last.
    void continuePasswordChange(std::string aasId, const std::string& user, const std::string& answer);
    void finishCommissioning(const std::string& user);

    std::set<uint8_t> m_allowedMethods;
    // The account this commissioning created and its password conversation:
    // no other account's password may be set through it.
    std::string m_commissionedUser;
    std::string m_commissioningAasId;
};

}  // namespace GWX
}  // namespace NRV
