#pragma once
// The WAN link list (collection "wanmngr"): which interfaces may carry the
// wide-area link, in which order and with which weight, how each link is
// probed, and whether the switching service runs them as failover or all
// at once. The switching service itself lives outside this program and
// takes the stored settings when they are applied.
#include <cstdint>
#include <set>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class WanManager : public Model {
public:
    // Over the stored collection.
    WanManager();
    // Over the given data instead.
    explicit WanManager(const Json::Value& data);
    ~WanManager() override;

    // A new entry for a virtual interface of the Ethernet switch, "interface"
    // still empty.
    static Json::Value defaultWan();
    // Appends a copy of `entry` behind all others and renumbers; answers the
    // stored copy.
    Json::Value& appendWan(const Json::Value& entry);
    // Removes the entry at `index` and renumbers; false (400) when there is
    // no such entry.
    bool removeWan(uint32_t index);
    // Gives the entries priorities 1, 2, 3, ... in their priority order; an
    // entry repeating an earlier entry's priority keeps its value.
    void renumberPriorities();
    // Brings the entries that mirror switch virtual interfaces in line with
    // `switchInterfaces` (adds the missing, removes the gone) and validates
    // the result; nothing is saved here, the caller saves.
    bool syncVirtualInterfaces(const std::set<std::string>& switchInterfaces);

protected:
    bool doValidate() override;

private:
    bool validateEntry(const Json::Value& entry, uint32_t index, uint32_t count);
    bool validateMonitor(const Json::Value& monitor, uint32_t index);
    bool validateActiveCheck(const Json::Value& active, uint32_t index);
};

// Entry point "wanmngr". GET reads the stored value at the path, PUT is the
// base edit; the list has a fixed shape, so POST and DELETE are refused.
class WanManagerController : public Controller {
public:
    WanManagerController();
    ~WanManagerController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The default layer's list, mirrored switch interfaces added on devices
    // with a switch; resetToDefaults also saves it.
    const NRV::API::Response& resetToDefaults(const std::string& path, const Json::Value& data,
                                              const Json::Value& request) override;
    const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request) override;

protected:
    // Carries the user's links over onto a new base layer.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;

private:
    // The model with the defaults merged and, with a switch, the virtual
    // interfaces synced; `code` tells which step failed (0: none).
    bool buildDefaults(WanManager& model, uint32_t& failedCode);
};

}  // namespace GWX
}  // namespace NRV
