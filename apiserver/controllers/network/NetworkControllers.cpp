#include "controllers/network/NetworkControllers.h"

namespace NRV {
namespace GWX {

DdnsController::DdnsController() : Controller(Builder("ddns", "ddns").build()) {}

DhcpController::DhcpController() : Controller(Builder("dhcp", "dhcp").build()) {}

DnsController::DnsController() : Controller(Builder("dns", "dns").build()) {}

GreTunnelsController::GreTunnelsController() : Controller(Builder("greTunnels", "greTunnel").build()) {}

IpsecTunnelsController::IpsecTunnelsController() : Controller(Builder("ipsecTunnels", "ipsecTunnel").build()) {}

LanController::LanController() : Controller(Builder("lan", "lan").build()) {}

NIController::NIController() : Controller(Builder("ni", "ni").build()) {}

OvpnTunnelsController::OvpnTunnelsController() : Controller(Builder("ovpnTunnels", "ovpnTunnel").build()) {}

WanInfoController::WanInfoController() : Controller(Builder("waninfo", "waninfo").build()) {}

WanManagerController::WanManagerController() : Controller(Builder("wanmngr", "wanmngr").build()) {}

}  // namespace GWX
}  // namespace NRV
