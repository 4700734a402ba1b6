#include "controllers/network/NetworkModels.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

Ddns::Ddns() : UncheckedModel(Builder("ddns", "ddns").resolveDefaults()) {}

Dhcp::Dhcp() : UncheckedModel(Builder("dhcp", "dhcp").resolveDefaults()) {}

Dns::Dns() : UncheckedModel(Builder("dns", "dns").resolveDefaults()) {}

namespace {

std::string textMember(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace

std::string Dns::getPrimary() const { return textMember(*this, "primary"); }

std::string Dns::getSecondary() const { return textMember(*this, "secondary"); }

GreTunnel::GreTunnel()
    : UncheckedModel(Builder("greTunnel", "greTunnels")
                .setArrayCollection("name")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

IpsecTunnel::IpsecTunnel()
    : UncheckedModel(Builder("ipsecTunnel", "ipsecTunnels")
                .setArrayCollection("name")
                .allowKey("phase1")
                .allowKey("phase2")
                .allowKey("natTraversal")
                .allowKey("aggressiveMode")
                .allowKey("checkPeriod")
                .resolveDefaults()) {}

Lan::Lan() : UncheckedModel(Builder("lan", "lan").resolveDefaults()) {}

NI::NI() : UncheckedModel(Builder("ni", "ni").resolveDefaults()) {}

OvpnTunnel::OvpnTunnel() : UncheckedModel(Builder("ovpnTunnel", "ovpnTunnels").setArrayCollection("name").resolveDefaults()) {}

WanInfo::WanInfo() : UncheckedModel(Builder("waninfo", "waninfo").resolveDefaults()) {}

WanManager::WanManager() : UncheckedModel(Builder("wanmngr", "wanmngr").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
