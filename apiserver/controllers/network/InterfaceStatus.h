#pragma once
// The live state of the network interfaces as the system reports it: the
// classic `ifconfig` blocks, the routing tables (`ip`) and the resolver
// files that the DHCP, PPP and IPv6 clients write per interface. Nothing
// here reports an error: a failing tool, a missing file or a name that is no
// valid interface name gives the empty text, the empty array or the default
// hardware address.
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// An IPv6 address text split into its address and its prefix length:
// "fe80::1%eth0/64" gives "fe80::1" and 64.
class ipv6Address {
public:
    ipv6Address() = default;
    // Throws std::invalid_argument / std::out_of_range when the text after
    // "/" does not start with a number that fits.
    explicit ipv6Address(const std::string& value);
    virtual ~ipv6Address() = default;

    std::string text;
    int32_t prefixLength = 0;
    std::string address;
};

class InterfaceStatus {
public:
    enum IpType : int { IP_TYPE_V4 = 0, IP_TYPE_V6 = 1 };

    // The hardware address when the system reports none.
    static const std::string DEFAULT_MAC;

    // Of the text of `ifconfig -a`, the block of `name`:
    // {"MAC", "ipv4": {"ip", "mask"}, "ipv6": {"linkLocalIp": [], "ip": []}}.
    static Json::Value parseInterfaceStatus(const std::string& ifconfigText, const std::string& name);
    // The "inet6 addr:" lines of one block as "<address>/<prefix length>".
    static Json::Value parseIpv6Addresses(const std::string& block, bool linkLocal);
    // The text after `marker` up to a blank or line end; "" without marker.
    static std::string getValueAfter(const std::string& text, const std::string& marker);

    static std::string getIpv4DefaultGateway(const std::string& name);
    // A PPP link's peer address from `ifconfigText`, else the default route
    // of the interface's own routing table.
    static std::string getIpv4Gateway(const std::string& ifconfigText, const std::string& name);
    static std::string getIpv6DefaultGateway(const std::string& name);

    // The "nameserver" addresses of the interface's resolver file, in file
    // order ("/var/run/resolv_<name>.conf", or resolv_ipv6_ for IP_TYPE_V6).
    static Json::Value ObtainDns(const std::string& name, int ipType);
    // entry["ipv4"|"ipv6"]["dns1"/"dns2"] := the first two of ObtainDns.
    static void fillIpv4Dns(Json::Value& entry, const std::string& name);
    static void fillIpv6Dns(Json::Value& entry, const std::string& name);

    // The interface's hardware address as `ifconfig <name>` reports it.
    static std::string getMacAddress(const std::string& name);
    static std::string obtainIp(const std::string& name);
    static std::string obtainMask(const std::string& name);

    // Runs `ifconfig -a`; its exit status, the text in `output`.
    static int runIfconfigAll(std::string& output);
};

}  // namespace GWX
}  // namespace NRV
