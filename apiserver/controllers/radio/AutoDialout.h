#pragma once
// Auto dial-out: inetd starts `telauto` for TCP connections on the configured
// port, which dials out over the cellular modem. The settings (object
// collection "autoDialout") are served under /api/autoDialout on devices with
// a cellular PPP radio; the legacy synchronisation writes them into
// "inet_config", "inetd.conf" and "services".
#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class AutoDialout : public Model {
public:
    AutoDialout();
    ~AutoDialout() override;

protected:
    // Only the types are checked ("port" 0 passes).
    bool doValidate() override;
    bool doGenerateLegacyConfigs() override;
};

class AutoDialoutController : public Controller {
public:
    AutoDialoutController();
    ~AutoDialoutController() override;

protected:
    // Only devices with "cell" and "cellPpp".
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
