#pragma once
// The network-interfaces settings (collection "ni"): one entry per interface
// the API knows in "nis" (its LAN/WAN side, kind, bridge membership, IPv4,
// IPv6 and 802.1X settings) and, on devices with an Ethernet switch, the
// switch layout in "switch" (its ports and their grouping into virtual
// interfaces, each of which has an entry of its own in "nis").
#include <set>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

namespace NiKeys {
inline const std::string COLLECTION = "ni";
inline const std::string NIS = "nis";
inline const std::string SWITCH = "switch";
inline const std::string NAME = "name";
inline const std::string TYPE = "type";
inline const std::string NITYPE = "nitype";
inline const std::string AVAILABLE = "available";
inline const std::string SWITCH_VIRTUAL_IFACE = "switchVirtualIface";
inline const std::string BRIDGE = "bridge";
inline const std::string MAC = "MAC";
inline const std::string IPV4 = "ipv4";
inline const std::string IPV6 = "ipv6";
inline const std::string DOT1X = "dot1x";
inline const std::string IFACE_DATA = "ifaceData";
inline const std::string PORTS = "ports";
inline const std::string VIRTUAL_IFACES = "virtualIfaces";

// "type"
inline const std::string TYPE_LAN = "LAN";
inline const std::string TYPE_WAN = "WAN";
// "nitype"
inline const std::string NITYPE_ETHER = "ETHER";
inline const std::string NITYPE_PPP = "PPP";
inline const std::string NITYPE_WIFI_AS_WAN = "WIFI_AS_WAN";
inline const std::string NITYPE_WIFI_AP = "WIFI_AP";
inline const std::string NITYPE_BT_NAP = "BT_NAP";
inline const std::string NITYPE_BRIDGE = "BRIDGE";
// "bridge" of an interface that belongs to no bridge.
inline const std::string NO_BRIDGE = "--";
// The switch port that links the switch to the processor.
inline const std::string CPU_PORT = "CPU";
}  // namespace NiKeys

class NI : public Model {
public:
    // The stored collection.
    NI();
    // The given value instead of the stored one.
    explicit NI(const Json::Value& defaults);
    ~NI() override;

    unsigned getSupportedVersion() const override;
    // The default layer's collection with the device's switch layout (one
    // virtual interface "swi1" over every port) when it has a switch; null
    // on failure.
    Json::Value getDefaults() override;

    // Templates of a new entry and its "ipv4", "ipv6" and "dot1x" objects.
    static Json::Value defaultInterface();
    static Json::Value defaultIpv4();
    static Json::Value defaultIpv6();
    static Json::Value defaultDot1x();
    // A switch over `ports` with one virtual interface "swi1" grouping every
    // port but "CPU".
    static Json::Value defaultSwitch(const std::set<std::string>& ports);

    // The "name" of every entry (a missing name counts as "").
    std::set<std::string> getInterfaceNames() const;
    // The same, of the entries flagged as switch virtual interfaces.
    std::set<std::string> getSwitchInterfaceNames() const;
    // The entry named `name`, or null.
    const Json::Value* findInterface(const std::string& name) const;
    // The "name" of the first entry of kind "BRIDGE" ("" when none).
    std::string getBridgeName() const;
    // True when the name passes the interface-name check and the kernel
    // lists it (/sys/class/net/<name> exists).
    static bool interfaceExists(const std::string& name);

    // Stores the switch's virtual interfaces (ports the switch lacks and
    // duplicates dropped) and adds or removes the flagged entries to match;
    // then validates the result (not saved).
    bool setVirtualInterfaces(const Json::Value& virtualIfaces);
    // Entries and switch back to their defaults, keeping the current
    // grouping of the switch ports; validated and saved.
    bool restoreNisToDefaults();

protected:
    bool doValidate() override;

private:
    bool validateInterface(const Json::Value& entry, Json::ArrayIndex index);
    bool validateIpv4(const Json::Value& ipv4, Json::ArrayIndex index);
    bool validateIpv6(const Json::Value& ipv6, const std::string& type, Json::ArrayIndex index);
    bool validateIpv6List(const Json::Value& ipv6, const std::string& key);
    bool validateSwitch(const Json::Value& switchNode);
};

}  // namespace GWX
}  // namespace NRV
