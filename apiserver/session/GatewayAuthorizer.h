#pragma once
// The gateway's authorizer: PAM authentication services, user accounts from
// the "users" collection of the configuration database, and expired sessions
// reported to the command notifier.
#include <cstdint>
#include <string>

#include "session/Authorizer.h"

namespace NRV {
namespace GWX {

class Authorizer : public NRV::API::Authorizer {
public:
    explicit Authorizer(int32_t maxSessions);
    ~Authorizer() override;

    AASPointer createAAS(const std::string& userName, bool forceChange) override;
    bool getUserRole(const std::string& userName, NRV::API::UserRole& role) override;
    void onSessionExpired(const NRV::API::Session& session) override;
};

}  // namespace GWX
}  // namespace NRV
