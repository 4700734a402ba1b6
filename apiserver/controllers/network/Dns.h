#pragma once
// The DNS servers the gateway itself uses (collection "dns"). The
// statistics read the configured servers through this model.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Dns : public Model {
public:
    // Over the stored collection.
    Dns();
    // Over the given data instead.
    explicit Dns(const Json::Value& data);
    ~Dns() override;

    // The configured servers; empty when absent, not a text or too long.
    std::string getPrimary() const;
    std::string getSecondary() const;

protected:
    bool doValidate() override;
};

// Entry point "dns": the base operations over the model.
class DnsController : public Controller {
public:
    DnsController();
    ~DnsController() override;
};

}  // namespace GWX
}  // namespace NRV
