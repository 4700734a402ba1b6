#include "controllers/network/NetworkModels.h"

namespace NRV {
namespace GWX {

Ddns::Ddns() : Model(Builder("ddns", "ddns").resolveDefaults()) {}

bool Ddns::doValidate() { return true; }

Dhcp::Dhcp() : Model(Builder("dhcp", "dhcp").resolveDefaults()) {}

bool Dhcp::doValidate() { return true; }

Dns::Dns() : Model(Builder("dns", "dns").resolveDefaults()) {}

bool Dns::doValidate() { return true; }

Filter::Filter()
    : Model(Builder("filter", "filters")
                .setArrayCollection("name")
                .allowKey("description")
                .allowKey("dstNetwork")
                .allowKey("srcMac")
                .allowKey("srcNetwork")
                .allowKey("networkInterface")
                .allowKey("srcAddr")
                .allowKey("srcPort")
                .allowKey("srcMask")
                .allowKey("srcInterface")
                .allowKey("srcSpecInterface")
                .allowKey("dstAddr")
                .allowKey("dstPort")
                .allowKey("dstMask")
                .allowKey("dstInterface")
                .allowKey("dstSpecInterface")
                .allowKey("chain")
                .resolveDefaults()) {}

bool Filter::doValidate() { return true; }

Firewall::Firewall() : Model(Builder("firewall", "firewall").resolveDefaults()) {}

bool Firewall::doValidate() { return true; }

GreTunnel::GreTunnel()
    : Model(Builder("greTunnel", "greTunnels")
                .setArrayCollection("name")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

bool GreTunnel::doValidate() { return true; }

IpPipe::IpPipe() : Model(Builder("ipPipe", "ipPipes").setArrayCollection("name").resolveDefaults()) {}

bool IpPipe::doValidate() { return true; }

IpsecTunnel::IpsecTunnel()
    : Model(Builder("ipsecTunnel", "ipsecTunnels")
                .setArrayCollection("name")
                .allowKey("phase1")
                .allowKey("phase2")
                .allowKey("natTraversal")
                .allowKey("aggressiveMode")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

bool IpsecTunnel::doValidate() { return true; }

Lan::Lan() : Model(Builder("lan", "lan").resolveDefaults()) {}

bool Lan::doValidate() { return true; }

Lldp::Lldp() : Model(Builder("lldp", "lldp").resolveDefaults()) {}

bool Lldp::doValidate() { return true; }

Nat::Nat()
    : Model(Builder("nat", "nat")
                .setArrayCollection("guid")
                .allowKey("description")
                .allowKey("networkInterface")
                .allowKey("enableNatLoopback")
                .allowKey("srcAddr")
                .allowKey("srcPort")
                .allowKey("srcMask")
                .allowKey("srcMac")
                .allowKey("srcInterface")
                .allowKey("srcSpecInterface")
                .allowKey("dstAddr")
                .allowKey("dstPort")
                .allowKey("dstMask")
                .allowKey("dstInterface")
                .allowKey("dstSpecInterface")
                .allowKey("toAddr")
                .allowKey("toPort")
                .allowKey("chain")
                .resolveDefaults()) {}

bool Nat::doValidate() { return true; }

NI::NI() : Model(Builder("ni", "ni").resolveDefaults()) {}

bool NI::doValidate() { return true; }

OvpnTunnel::OvpnTunnel() : Model(Builder("ovpnTunnel", "ovpnTunnels").setArrayCollection("name").resolveDefaults()) {}

bool OvpnTunnel::doValidate() { return true; }

Policy::Policy() : Model(Builder("policy", "policy").resolveDefaults()) {}

bool Policy::doValidate() { return true; }

Route::Route() : Model(Builder("route", "routes").setArrayCollection("name").resolveDefaults()) {}

bool Route::doValidate() { return true; }

TrustedIp::TrustedIp() : Model(Builder("trustedIp", "trustedIp").resolveDefaults()) {}

bool TrustedIp::doValidate() { return true; }

WanInfo::WanInfo() : Model(Builder("waninfo", "waninfo").resolveDefaults()) {}

bool WanInfo::doValidate() { return true; }

WanManager::WanManager() : Model(Builder("wanmngr", "wanmngr").resolveDefaults()) {}

bool WanManager::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
