#pragma once
// The DHCP server settings (model "dhcp", collection "dhcp"): the IPv4
// servers "dhcps" with their fixed addresses and the DHCPv6 servers
// "dhcp6s". It decides what a valid configuration is and owns the edits of
// the fixed-address tables; the network-interfaces controller uses it to
// follow interface and switch changes. Nothing here writes the daemon's
// files: saved changes reach it through save-and-apply.
#include <set>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Dhcp : public Model {
public:
    // Over the stored collection.
    Dhcp();
    // Over `data` instead.
    explicit Dhcp(const Json::Value& data);

    unsigned getSupportedVersion() const override;

    bool validateDhcpServer(const Json::Value& server, int index);
    bool validateDhcp6Server(const Json::Value& server, int index);
    // `index` below 0: the messages carry no position label.
    bool validateFixedAddress(const Json::Value& entry, int index);

    // Edits of one server's "fixedAddresses" (`server` is an element of this
    // model's "dhcps"); they change the data only, the caller validates and
    // saves. A refusal leaves its text and code in the model.
    bool addFixedAddress(Json::Value& server, const Json::Value& entry);
    bool editFixedAddress(Json::Value& server, Json::ArrayIndex position, const Json::Value& entry);
    bool removeFixedAddress(Json::Value& server, Json::ArrayIndex position);

    // Drops every server (both lists) whose interface is not in `names`,
    // then validates the whole model. Does not save.
    bool retainInterfaces(const std::set<std::string>& names);

    // ---- What an interface change does to the server on that interface ----
    // Position in "dhcps" of the first enabled server of `interfaceName`;
    // -1 when there is none.
    int findEnabledServer(const std::string& interfaceName) const;
    // The server's "subnetAddress" text (empty when absent).
    std::string getServerSubnetAddress(int position) const;
    // "enabled" := false on the server at `position`.
    void switchOffServer(int position);
    // "defaultGateway" := `gateway` on the server at `position`.
    void setServerGateway(int position, const std::string& gateway);

protected:
    bool doValidate() override;

private:
    bool validateOptions(const Json::Value& server);
    Json::Value* serverAt(int position);
};

}  // namespace GWX
}  // namespace NRV
