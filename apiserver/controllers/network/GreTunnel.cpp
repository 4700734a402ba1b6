/*
 * Rule model of one GRE tunnel in the "greTunnels" array collection, keyed by "name". doValidate
 * checks an element field by field and stops at the first failure, whose message fail records. The
 * tunnel address pair and each route have checks of their own. addRoute runs the same route check
 * before appending, so a route added alone meets the rules of a whole element.
 */
#include "controllers/network/GreTunnel.h"

#include <string>

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const std::string NAME = "name";
const std::string ENABLED = "enabled";
const std::string DESCRIPTION = "description";
const std::string REMOTE_IP = "remoteIp";
const std::string TTL = "ttl";
const std::string CHECK_PERIOD = "checkPeriod";
const std::string TUNNEL_IP = "tunnelIp";
const std::string TUNNEL_MASK = "tunnelMask";
const std::string ROUTES = "routes";
const std::string IP = "ip";
const std::string MASK = "mask";

const uint32_t TEXT_LENGTH = 250;
const unsigned MAX_TTL = 255;
const unsigned MIN_CHECK_PERIOD = 1;
const unsigned MAX_CHECK_PERIOD = 120;

std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// A JSON double such as 30.0 is truncated to 30; it is used only after validateUInt has accepted
// the value.
Json::Value::LargestUInt unsignedOf(const Json::Value& value) {
    return value.isDouble() ? static_cast<Json::Value::LargestUInt>(value.asDouble()) : value.asLargestUInt();
}

}  // namespace

// checkPeriod is allowed as an extra key, and doValidate checks it only when it is present.
GreTunnel::GreTunnel()
    : Model(Builder("greTunnel", "greTunnels").setArrayCollection(NAME).allowKey(CHECK_PERIOD).resolveDefaults()) {}

// The given data become the defaults before the defaults are resolved.
GreTunnel::GreTunnel(const Json::Value& data)
    : Model(Builder("greTunnel", "greTunnels")
                .setArrayCollection(NAME)
                .allowKey(CHECK_PERIOD)
                .setDefaults(data)
                .resolveDefaults()) {}

bool GreTunnel::doValidate() {
    // A model is reused for element after element (migration, verification).
    errorText.clear();
    errorCode = 0;

    if (!validateBool(ENABLED)) return false;
    const bool enabled = (*this)[ENABLED].asBool();
    // An enabled tunnel's name must pass as an interface name; a disabled one only needs a text
    // within TEXT_LENGTH.
    if (enabled ? !validateInterfaceName(NAME) : !validateString(NAME, TEXT_LENGTH)) return false;
    if (!validateString(DESCRIPTION, TEXT_LENGTH) || !validateIpOrDomain(REMOTE_IP)) return false;

    if (!validateUInt(TTL)) return false;
    // validateUInt sets no upper bound, so 256 reaches this check and fails, while 0 through 255
    // pass.
    if (unsignedOf((*this)[TTL]) > MAX_TTL) return fail("[" + TTL + "] is not in range 0 - 255");

    if (NRV::API::findMember(*this, CHECK_PERIOD) != nullptr) {
        if (!validateUInt(CHECK_PERIOD)) return false;
        const Json::Value::LargestUInt period = unsignedOf((*this)[CHECK_PERIOD]);
        // For example, 0 and 121 fail, while 1 and 120 pass.
        if (period < MIN_CHECK_PERIOD || period > MAX_CHECK_PERIOD)
            return fail("[" + CHECK_PERIOD + "] is not in range 1-120");
    }

    if (!validateTunnelAddress()) return false;

    if (!validateArray(ROUTES)) return false;
    const Json::Value& routes = (*this)[ROUTES];
    for (Json::ArrayIndex i = 0; i < routes.size(); ++i)
        if (!validateRoute(routes[i], static_cast<int>(i))) return false;
    return true;
}

bool GreTunnel::validateTunnelAddress() {
    if (!validateString(TUNNEL_IP, TEXT_LENGTH) || !validateString(TUNNEL_MASK, TEXT_LENGTH)) return false;
    // Both empty means the tunnel has no address. A mask without an address fails, and an address
    // needs a mask that validateMaskZero accepts.
    if (textOf(*this, TUNNEL_IP).empty() && textOf(*this, TUNNEL_MASK).empty()) return true;
    // The address checker lets the empty text pass; with a mask it is needed.
    if (textOf(*this, TUNNEL_IP).empty()) return fail("[" + TUNNEL_IP + "] is not a valid ip address");
    return validateIpAddress(TUNNEL_IP) && validateMaskZero(TUNNEL_MASK);
}

bool GreTunnel::validateRoute(const Json::Value& route, int index) {
    // Index -1, from addRoute, gives no prefix; index 2 gives "[routes][2] ".
    const std::string prefix = index >= 0 ? "[" + ROUTES + "][" + std::to_string(index) + "] " : "";
    if (NRV::API::findMember(route, IP) == nullptr || NRV::API::findMember(route, MASK) == nullptr)
        return fail(prefix + "gre routes must contain a [" + IP + "] and [" + MASK + "] properties");
    // The earlier text is saved, and errorText holds the prefix while the route's fields are
    // checked. It is restored only when both fields pass, so a failure keeps the prefix.
    const std::string before = errorText;
    errorText = prefix;
    if (!validateIpAddressIn(route, IP)) return false;
    // The address check lets an empty ip pass, so a route needs this extra refusal.
    if (textOf(route, IP).empty()) return fail(prefix + "[" + IP + "] is not a valid ip address");
    uint32_t prefixLength = 0;
    // The prefix length that the mask check computes is not used.
    if (!validateMaskIn(route, MASK, prefixLength)) return false;
    errorText = before;
    return true;
}

bool GreTunnel::addRoute(const Json::Value& route) {
    if (!validateRoute(route, -1)) return false;
    // A missing or non-array routes member is replaced by an empty array before the append.
    if (!(*this)[ROUTES].isArray()) (*this)[ROUTES] = Json::Value(Json::arrayValue);
    (*this)[ROUTES].append(route);
    return true;
}

bool GreTunnel::removeRoute(Json::ArrayIndex index) {
    Json::Value* routes = NRV::API::findMember(*this, ROUTES);
    // False when routes is missing or not an array; otherwise the result of the erase.
    return routes != nullptr && routes->isArray() && NRV::API::eraseArrayElement(*routes, index);
}

void GreTunnel::clearRoutes() { (*this)[ROUTES] = Json::Value(Json::arrayValue); }

}  // namespace GWX
}  // namespace NRV
