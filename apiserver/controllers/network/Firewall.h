#pragma once
// Entry point "firewall": the connection-tracking helper switches (object
// collection "firewall"), the live packet filter ("firewall/status", and as a
// zip download "firewall/downloadStatus") and the summary of every setting a
// firewall page needs ("firewall/summary").
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Firewall : public Model {
public:
    Firewall();
    explicit Firewall(const Json::Value& data);
    ~Firewall() override;

protected:
    bool doValidate() override;
};

class FirewallController : public Controller {
public:
    FirewallController();
    ~FirewallController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;

    // The filter and NAT tables and the saved rule set as the tools list
    // them ("" for a listing that fails).
    static Json::Value readStatus();
    // The firewall-related settings of the whole configuration, secrets
    // blanked.
    static Json::Value buildSummary();

private:
    bool getSummary();
    bool getStatus();
    bool downloadStatus();
};

}  // namespace GWX
}  // namespace NRV
