/*
 * Constructs each network configuration controller from a Builder given its entry point first and
 * its model name second, and builds it unchanged, so the Controller base handles every request
 * with its default operations. Entry point and model differ only where the entry point is plural,
 * as "routes" over "route".
 */
#include "controllers/network/NetworkControllers.h"

namespace NRV {
namespace GWX {

FiltersController::FiltersController() : Controller(Builder("filters", "filter").build()) {}

FirewallController::FirewallController() : Controller(Builder("firewall", "firewall").build()) {}

GreTunnelsController::GreTunnelsController() : Controller(Builder("greTunnels", "greTunnel").build()) {}

IpPipesController::IpPipesController() : Controller(Builder("ipPipes", "ipPipe").build()) {}

IpsecTunnelsController::IpsecTunnelsController() : Controller(Builder("ipsecTunnels", "ipsecTunnel").build()) {}

LldpController::LldpController() : Controller(Builder("lldp", "lldp").build()) {}

NatController::NatController() : Controller(Builder("nat", "nat").build()) {}

OvpnTunnelsController::OvpnTunnelsController() : Controller(Builder("ovpnTunnels", "ovpnTunnel").build()) {}

PolicyController::PolicyController() : Controller(Builder("policy", "policy").build()) {}

RemoteAccessController::RemoteAccessController() : Controller(Builder("remoteAccess", "remoteAccess").build()) {}

RoutesController::RoutesController() : Controller(Builder("routes", "route").build()) {}

TrustedIpController::TrustedIpController() : Controller(Builder("trustedIp", "trustedIp").build()) {}

}  // namespace GWX
}  // namespace NRV
