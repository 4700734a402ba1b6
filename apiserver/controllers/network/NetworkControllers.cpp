#include "controllers/network/NetworkControllers.h"

namespace NRV {
namespace GWX {

DdnsController::DdnsController() : Controller(Builder("ddns", "ddns").build()) {}

DhcpController::DhcpController() : Controller(Builder("dhcp", "dhcp").build()) {}

DnsController::DnsController() : Controller(Builder("dns", "dns").build()) {}

FirewallController::FirewallController() : Controller(Builder("firewall", "firewall").build()) {}

IpPipesController::IpPipesController() : Controller(Builder("ipPipes", "ipPipe").build()) {}

LanController::LanController() : Controller(Builder("lan", "lan").build()) {}

LldpController::LldpController() : Controller(Builder("lldp", "lldp").build()) {}

NIController::NIController() : Controller(Builder("ni", "ni").build()) {}

PolicyController::PolicyController() : Controller(Builder("policy", "policy").build()) {}

RemoteAccessController::RemoteAccessController() : Controller(Builder("remoteAccess", "remoteAccess").build()) {}

RoutesController::RoutesController() : Controller(Builder("routes", "route").build()) {}

WanInfoController::WanInfoController() : Controller(Builder("waninfo", "waninfo").build()) {}

WanManagerController::WanManagerController() : Controller(Builder("wanmngr", "wanmngr").build()) {}

}  // namespace GWX
}  // namespace NRV
