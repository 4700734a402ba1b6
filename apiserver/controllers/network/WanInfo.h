#pragma once
// The WAN link view (collection "waninfo"): the stored list of links that
// may serve as WAN, answered with what the system reports about each at
// request time (enabled, available, in use, address, mask, gateway).
// Clients cannot change it; it follows the switch's virtual interfaces.
#include <cstdint>
#include <set>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class WanInfo : public Model {
public:
    // Over the stored collection.
    WanInfo();
    // Over the given data instead.
    explicit WanInfo(const Json::Value& data);
    ~WanInfo() override;

    // A new entry for a virtual interface, "interface" and "name" empty.
    static Json::Value defaultWan();
    // Brings the entries that mirror switch virtual interfaces in line with
    // `switchInterfaces` and validates the result; nothing is saved here.
    bool syncVirtualInterfaces(const std::set<std::string>& switchInterfaces);

protected:
    bool doValidate() override;
};

// The live facts of a WAN link, read from the board's files.
// The link in use as the switching service names it ("" when unknown).
std::string readCurrentWan();
// The default gateway of `interfaceName` from the kernel routing table, as
// dotted text ("" when none).
std::string getDefaultGateway(const std::string& interfaceName);
// The IPv6 WAN interface of the stored "ni" collection ("" when none).
std::string getCurrentWan6(const Json::Value& networkInterfaces);
// The address and mask that `ifconfig` prints for an interface ("" each
// when the label is missing).
void parseIfconfigAddress(const std::string& output, std::string& ip, std::string& mask);

// Entry point "waninfo": read-only; GET answers the live list, the link in
// use ("currentWan") or the IPv6 WAN interface ("currentWan6").
class WanInfoController : public Controller {
public:
    WanInfoController();
    ~WanInfoController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The default layer's list, mirrored switch interfaces added on devices
    // with a switch; resetToDefaults also saves it.
    const NRV::API::Response& resetToDefaults(const std::string& path, const Json::Value& data,
                                              const Json::Value& request) override;
    const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request) override;

    // Fills `answer`["wans"] with the live list built from the stored
    // collection `stored`; nothing when no entry is a known WAN link.
    void buildWanList(const Json::Value& stored, Json::Value& answer);

protected:
    // Keeps the base layer's links, overlays the user's of the same name and
    // adds the user's others.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;

private:
    bool buildDefaults(WanInfo& model);
};

}  // namespace GWX
}  // namespace NRV
