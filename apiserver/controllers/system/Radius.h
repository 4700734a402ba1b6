#pragma once
// The RADIUS client settings (collection "radius"): authentication servers,
// shared secret and authentication type, and accounting. The servers, ports
// and secret are looked at only while authentication is on.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Radius : public Model {
public:
    Radius();
    // A model over the given settings instead of the stored ones.
    explicit Radius(const Json::Value& data);
    ~Radius() override;

protected:
    bool doValidate() override;

private:
    bool checkServers();
};

}  // namespace GWX
}  // namespace NRV
