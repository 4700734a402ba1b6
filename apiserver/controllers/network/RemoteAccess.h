#pragma once
// The remote-access settings (object collection "remoteAccess"): which
// management services answer on the LAN and WAN sides and on which ports,
// pings, the reverse SSH tunnel, attack prevention and the idle timeout of
// API sessions. The start-up hands the session settings to the session
// handler; NAT rules read the HTTPS port.
#include <cstdint>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class RemoteAccess : public Model {
public:
    RemoteAccess();
    explicit RemoteAccess(const Json::Value& data);
    ~RemoteAccess() override;

    // "bruteForcePrevention"."enabled"; false when missing or not a boolean.
    bool isBruteForcePreventionEnabled() const;
    // "bruteForcePrevention"."failAttempts"; 3 when missing or not unsigned.
    uint32_t getFailAttempts() const;
    // "bruteForcePrevention"."lockoutSeconds"; 300 when missing or not unsigned.
    uint32_t getLockoutSeconds() const;
    // "timeoutSeconds", the idle-session timeout; 300 when missing or not unsigned.
    uint32_t getTimeoutSeconds() const;
    // "https"."port"; 0 when missing or not unsigned.
    uint32_t getHttpsPort() const;
    // "https"."wan"; false when missing or not a boolean.
    bool isHttpsWanEnabled() const;

protected:
    bool doValidate() override;

private:
    bool validatePingLimit(const Json::Value& node);
    bool validateHttp(const Json::Value& node);
    bool validateSsh(const Json::Value& node);
    bool validateReverseSsh(const Json::Value& node);
    bool validateHttps(const Json::Value& node);
    bool validateNodeRed(const Json::Value& node);
    bool validateIcmp(const Json::Value& node);
    bool validateSnmp(const Json::Value& node);
    bool validateModbusSlave(const Json::Value& node);
    bool validateDosAttackPrevention(const Json::Value& node);
    bool validateBruteForcePrevention(const Json::Value& node);
};

}  // namespace GWX
}  // namespace NRV
