#pragma once
// The GRE tunnels ("greTunnels" over the model "greTunnel"): the listing
// shows the default check period, adds obey the partner platform's tunnel
// limit shared with IPsec, "apply now" starts the tunnel manager and re-runs
// the firewall rules, and migration converts older tunnel layouts.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class GreTunnelsController : public Controller {
public:
    GreTunnelsController();

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doApplyNow() override;
    // The migration notice of a disabled tunnel; a failure is only logged.
    virtual void postDisabledNotice(const std::string& tunnelName, const std::string& text);
    // This device's platform kind (see Notifiers).
    virtual uint8_t platformKind() const;

private:
    void migrateElement(Json::Value& element, const Json::Value& delta);
};

}  // namespace GWX
}  // namespace NRV
