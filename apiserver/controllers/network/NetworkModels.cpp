#include "controllers/network/NetworkModels.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

Ddns::Ddns() : UncheckedModel(Builder("ddns", "ddns").resolveDefaults()) {}

Dns::Dns() : UncheckedModel(Builder("dns", "dns").resolveDefaults()) {}

namespace {

std::string textMember(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

}  // namespace

std::string Dns::getPrimary() const { return textMember(*this, "primary"); }

std::string Dns::getSecondary() const { return textMember(*this, "secondary"); }

Lan::Lan() : UncheckedModel(Builder("lan", "lan").resolveDefaults()) {}

WanInfo::WanInfo() : UncheckedModel(Builder("waninfo", "waninfo").resolveDefaults()) {}

WanManager::WanManager() : UncheckedModel(Builder("wanmngr", "wanmngr").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
