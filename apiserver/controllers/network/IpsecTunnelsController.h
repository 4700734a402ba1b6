#pragma once
// The IPsec tunnels ("ipsecTunnels" over the model "ipsecTunnel"): the
// listing shows the default check period, adds obey the partner platform's
// tunnel limit, and migration converts older tunnel layouts (the single
// remote network, local subnets from the LAN interfaces, proposal texts, the
// traffic switch). Applying needs nothing of its own: saved changes reach the
// tunnel service through save-and-apply.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class IpsecTunnelsController : public Controller {
public:
    IpsecTunnelsController();

    // The subnets of the LAN side of an "ni" collection: unbridged LAN
    // interfaces and the bridges that LAN interfaces belong to.
    static Json::Value collectLanSubnets(const Json::Value& networkInterfaces);
    // A dotted mask or a decimal prefix length; 0 for anything else.
    static uint32_t maskToPrefixLength(const std::string& mask);
    // The network address of `address` under the prefix; "" when the address
    // does not parse.
    static std::string networkAddress(const std::string& address, uint32_t prefixLength);

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    // The migration notice of a disabled tunnel; a failure is only logged.
    virtual void postDisabledNotice(const std::string& tunnelName, const std::string& text);
    // This device's platform kind (see Notifiers).
    virtual uint8_t platformKind() const;

private:
    // Converts one older element in place; false when it is to be dropped.
    void migrateElement(Json::Value& element, const Json::Value& delta, const Json::Value& networkInterfaces);
    void disableTunnel(Json::Value& element);
};

}  // namespace GWX
}  // namespace NRV
