#pragma once
// The addressing of the gateway's local network (collection "lan"): the IP
// versions in use, the IPv4 address, mask and gateway, the mask of the
// public address and the IPv6 part. The PPP and system settings read its
// "ipMode" too.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Lan : public Model {
public:
    // Over the stored collection.
    Lan();
    // Over the given data instead.
    explicit Lan(const Json::Value& data);
    ~Lan() override;

protected:
    bool doValidate() override;
};

// Entry point "lan": a PUT merges whole or partial settings into the
// collection; every other operation is the base one.
class LanController : public Controller {
public:
    LanController();
    ~LanController() override;

    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
