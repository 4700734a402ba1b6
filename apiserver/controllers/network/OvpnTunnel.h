#pragma once
// One OpenVPN tunnel (an element of the array collection "ovpnTunnels",
// keyed by "name"): its kind and its whole OpenVPN configuration text.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

namespace OvpnKeys {
extern const std::string ENABLED;
extern const std::string NAME;
extern const std::string DESCRIPTION;
extern const std::string TYPE;
extern const std::string CONFIG;
extern const std::string CUSTOM;
extern const std::string SERVER;
extern const std::string CLIENT;
extern const std::string UNDEFINED;
extern const std::string USE_STATIC;
extern const std::string PROTO;
extern const std::string DEV;
extern const std::string INLINE_CA;
}  // namespace OvpnKeys

class OvpnTunnel : public Model {
public:
    OvpnTunnel();
    explicit OvpnTunnel(const Json::Value& data);
    using Model::operator=;

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
