#pragma once
// One GRE tunnel (an element of the array collection "greTunnels", keyed by
// "name"). While enabled its name is also the name of its network interface.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class GreTunnel : public Model {
public:
    GreTunnel();
    explicit GreTunnel(const Json::Value& data);
    using Model::operator=;

    // Checks one {"ip", "mask"} route. With an index of 0 or more every
    // complaint follows "[routes][<index>] ".
    bool validateRoute(const Json::Value& route, int index);
    // Appends the route when it is valid.
    bool addRoute(const Json::Value& route);
    bool removeRoute(Json::ArrayIndex index);
    void clearRoutes();

protected:
    bool doValidate() override;

private:
    bool validateTunnelAddress();
};

}  // namespace GWX
}  // namespace NRV
