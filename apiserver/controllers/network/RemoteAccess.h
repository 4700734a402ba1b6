#pragma once
// PLACEHOLDER of the remote access settings model (collection
// "remoteAccess"): the brute-force and idle-timeout settings that the
// start-up hands to the session handler. Its own checks land with the
// network configuration API.
#include <cstdint>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class RemoteAccess : public UncheckedModel {
public:
    RemoteAccess();

    // "bruteForcePrevention"."enabled"; false when missing or not a boolean.
    bool isBruteForcePreventionEnabled() const;
    // "bruteForcePrevention"."failAttempts"; 3 when missing or not unsigned.
    uint32_t getFailAttempts() const;
    // "bruteForcePrevention"."lockoutSeconds"; 300 when missing or not unsigned.
    uint32_t getLockoutSeconds() const;
    // "timeoutSeconds", the idle-session timeout; 300 when missing.
    uint32_t getTimeoutSeconds() const;
    // "https"."port"; 0 when missing or not unsigned.
    uint32_t getHttpsPort() const;
    // "https"."wan"; false when missing or not a boolean.
    bool isHttpsWanEnabled() const;
};

}  // namespace GWX
}  // namespace NRV
