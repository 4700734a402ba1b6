/*
 * Builds the network models that keep their data unchecked, each from one Builder chain: the model
 * name, then the collection name, then for array collections the member that tells elements apart,
 * then any extra keys through allowKey, always ending in resolveDefaults. A model with no
 * setArrayCollection call holds a single object collection. The classes add nothing beyond their
 * constructors.
 */
#include "controllers/network/NetworkModels.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

// The extra keys of a filter rule pair source and destination fields (address, port, mask,
// interface, specific interface) with srcMac, srcNetwork, dstNetwork, the chain and the rule's
// network interface.
Filter::Filter()
    : UncheckedModel(Builder("filter", "filters")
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

// Object collection, with no key for elements and no extra keys; Lldp, Policy and TrustedIp below
// have the same shape.
Firewall::Firewall() : UncheckedModel(Builder("firewall", "firewall").resolveDefaults()) {}

GreTunnel::GreTunnel()
    : UncheckedModel(Builder("greTunnel", "greTunnels")
                .setArrayCollection("name")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

IpPipe::IpPipe() : UncheckedModel(Builder("ipPipe", "ipPipes").setArrayCollection("name").resolveDefaults()) {}

IpsecTunnel::IpsecTunnel()
    : UncheckedModel(Builder("ipsecTunnel", "ipsecTunnels")
                .setArrayCollection("name")
                .allowKey("phase1")
                .allowKey("phase2")
                .allowKey("natTraversal")
                .allowKey("aggressiveMode")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

Lldp::Lldp() : UncheckedModel(Builder("lldp", "lldp").resolveDefaults()) {}

// Elements of "nat" are told apart by "guid", not "name". Its keys repeat Filter's source and
// destination fields without srcNetwork and dstNetwork, and add toAddr, toPort and
// enableNatLoopback.
Nat::Nat()
    : UncheckedModel(Builder("nat", "nat")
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

OvpnTunnel::OvpnTunnel() : UncheckedModel(Builder("ovpnTunnel", "ovpnTunnels").setArrayCollection("name").resolveDefaults()) {}

Policy::Policy() : UncheckedModel(Builder("policy", "policy").resolveDefaults()) {}

Route::Route() : UncheckedModel(Builder("route", "routes").setArrayCollection("name").resolveDefaults()) {}

TrustedIp::TrustedIp() : UncheckedModel(Builder("trustedIp", "trustedIp").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
