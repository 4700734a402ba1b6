#pragma once
// The OpenVPN tunnels ("ovpnTunnels" over the model "ovpnTunnel"). Listing
// and changes are the base controller's; "apply now" asks the tunnel manager
// daemon to re-read the tunnels. Migration renames tunnels whose names hold
// spaces and strips configuration lines with digests and ciphers that are no
// longer supported, leaving a notice for each tunnel it changed. The
// statistics read a tunnel's kind from its configuration text through
// getTunnelParam.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class OvpnTunnelsController : public Controller {
public:
    OvpnTunnelsController();

    // {"type": "CLIENT", "SERVER" or "UNDEFINED", "use_static", and "proto"
    // and "dev" when the text sets them}.
    Json::Value getTunnelParam(const std::string& config) const;

    // Exact, case-sensitive membership in the lists of what is no longer
    // supported.
    static bool isDeprecatedAuth(const std::string& digest);
    static bool isDeprecatedCipher(const std::string& cipher);
    static bool isDeprecatedTlsCipher(const std::string& cipher);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doApplyNow() override;
    // The notice of a tunnel whose configuration migration changed; a
    // failure is only logged.
    virtual void postChangedNotice(const std::string& tunnelName, const std::string& text);
};

}  // namespace GWX
}  // namespace NRV
