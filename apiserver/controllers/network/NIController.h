#pragma once
// The network interfaces under /api/ni: GET answers the stored settings with
// each interface's live state (present, hardware address, addresses,
// gateways, DNS servers, 802.1X port state); PUT changes one interface or the
// grouping of the switch ports, keeping the DHCP servers and both WAN lists
// in step; migration carries older layouts over.
#include <string>

#include <json/json.h>

#include "controllers/network/InterfaceStatus.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class NI;
class System;

class NIController : public Controller, public InterfaceStatus {
public:
    NIController();
    ~NIController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    const NRV::API::Response& resetToDefaults(const std::string& path, const Json::Value& data,
                                              const Json::Value& request) override;
    const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request) override;

    // True when some WAN entry can serve as WAN link now.
    bool hasActiveWan();
    // The path after its first "/", runs of "/" collapsed ("" without "/").
    static std::string getSubPath(const std::string& path);
    // (address AND mask) == subnet; the mask dotted or as a prefix length.
    static bool isIpInSubnet(const std::string& address, const std::string& mask, const std::string& subnet);
    // The entry as it is stored: values the system reports are dropped.
    static Json::Value normaliseInterface(const Json::Value& entry);
    // Fills the live state of one entry from the `ifconfig -a` text.
    static void fillLiveState(Json::Value& entry, const std::string& ifconfigText, const System& system);

    bool editInterface(const std::string& path, const Json::Value& entry);
    bool editSwitch(const std::string& path, const Json::Value& data);
    bool applySwitch(const Json::Value& data);
    // After a switch change: DHCP servers trimmed, both WAN lists synced;
    // all four models are checked before any is saved.
    bool syncSwitchDependents(NI& model);

    // Masks the 802.1X secrets of an entry for the log.
    static Json::Value maskSecrets(const Json::Value& entry);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

}  // namespace GWX
}  // namespace NRV
