#pragma once
// The dynamic-DNS client settings (collection "ddns"): service server and
// account, domain, retries, update interval and the address check.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Ddns : public Model {
public:
    // Over the stored collection.
    Ddns();
    // Over the given data instead.
    explicit Ddns(const Json::Value& data);
    ~Ddns() override;

protected:
    bool doValidate() override;
};

// Entry point "ddns". In PPP-IP passthrough mode the gateway has no address
// of its own to publish, so reads report the client as switched off; the
// stored settings stay as they are.
class DdnsController : public Controller {
public:
    DdnsController();
    ~DdnsController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
