/*
 * Model of the DNS servers the gateway itself uses. Both constructors bind it to the "dns"
 * collection, one over the stored data and one over given data. The getters read the primary and
 * secondary server texts, and doValidate checks member types before it checks any address. The
 * controller is the base entry point built under the same name.
 */
#include "controllers/network/Dns.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "dns";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_PRIMARY = "primary";
const char* const KEY_SECONDARY = "secondary";
const char* const KEY_IPV6 = "ipv6";

// A missing member, a non-text member and an over-long text all give the empty text, so callers
// treat all three as unset.
std::string serverText(const Json::Value& settings, const char* key) {
    const Json::Value* member = NRV::API::findMember(settings, key);
    if (member == nullptr || !member->isString()) return std::string();
    const std::string text = member->asString();
    return text.size() <= NRV::API::Model::MAX_STRING_LENGTH ? text : std::string();
}

}  // namespace

Dns::Dns() : Model(Builder(NAME, NAME).resolveDefaults()) {}

Dns::Dns(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Dns::~Dns() = default;

std::string Dns::getPrimary() const { return serverText(*this, KEY_PRIMARY); }

std::string Dns::getSecondary() const { return serverText(*this, KEY_SECONDARY); }

bool Dns::doValidate() {
    errorText.clear();
    errorCode = 0;
    if (!validateBool(KEY_ENABLED) || !validateString(KEY_PRIMARY, MAX_STRING_LENGTH) ||
        !validateString(KEY_SECONDARY, MAX_STRING_LENGTH)) {
        return false;
    }
    // An empty server counts as unset, so only a non-empty one has to be an IP address.
    if (!getPrimary().empty() && !validateIpAddress(KEY_PRIMARY)) return false;
    if (!getSecondary().empty() && !validateIpAddress(KEY_SECONDARY)) return false;
    // The "ipv6" member only has to exist; its type is not checked here.
    if (NRV::API::findMember(*this, KEY_IPV6) == nullptr) return fail("[ipv6] property is not set");
    return true;
}

DnsController::DnsController() : Controller(Builder(NAME, NAME).build()) {}

DnsController::~DnsController() = default;

}  // namespace GWX
}  // namespace NRV
