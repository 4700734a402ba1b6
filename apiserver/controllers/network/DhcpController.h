#pragma once
// Entry point "dhcp": the DHCP servers with their fixed addresses, the live
// leases read from dnsmasq's lease files, and the release of one lease.
//   GET    dhcp                                   servers, each with "leases"
//   GET    dhcp/leases                            every lease of every server
//   PUT    dhcp/<list>/<i>[/fixedAddresses/<j>]   replace a server or fixed address
//   POST   dhcp[/<list>] | dhcp/<list>/<i>/fixedAddresses
//   DELETE dhcp/<list>/<i>[/fixedAddresses/<j> | /leases/<ip>/<mac>]
// <list> is "dhcps" or "dhcp6s"; positions are decimal digits.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "controllers/network/Dhcp.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class DhcpController : public Controller {
public:
    DhcpController();
    ~DhcpController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The lease records of one interface from its lease file; empty when
    // there is none (or the name is no interface name).
    static Json::Value getLeases(const std::string& interfaceName);
    // In `root`'s "dhcp" collection (changed in memory only), the first IPv4
    // server of "eth0" now serves `newName`; false when there is none.
    static bool renameServerInterface(Json::Value& root, const std::string& newName);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;

private:
    // Validates and saves the model, answering the outcome.
    bool answerModel(Dhcp& model);
    bool removeLease(const std::string& path, const Json::Value& server, const std::string& ip,
                     const std::string& mac);
};

// Lease lines of dnsmasq ("<end> <mac> <ip> <host name words> <client id>")
// as lease records; `now` is the current time in seconds.
Json::Value parseLeases(const std::string& text, int64_t now);

}  // namespace GWX
}  // namespace NRV
