#include "controllers/network/OvpnTunnel.h"

#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace OvpnKeys {
const std::string ENABLED = "enabled";
const std::string NAME = "name";
const std::string DESCRIPTION = "description";
const std::string TYPE = "type";
const std::string CONFIG = "config";
const std::string CUSTOM = "CUSTOM";
const std::string SERVER = "SERVER";
const std::string CLIENT = "CLIENT";
const std::string UNDEFINED = "UNDEFINED";
const std::string USE_STATIC = "use_static";
const std::string PROTO = "proto";
const std::string DEV = "dev";
const std::string INLINE_CA = "<ca>";
}  // namespace OvpnKeys

namespace {

const uint32_t TEXT_LENGTH = 250;
const uint32_t CONFIG_LENGTH = 60000;

}  // namespace

using namespace OvpnKeys;

OvpnTunnel::OvpnTunnel() : Model(Builder("ovpnTunnel", "ovpnTunnels").setArrayCollection(NAME).resolveDefaults()) {}

OvpnTunnel::OvpnTunnel(const Json::Value& data)
    : Model(Builder("ovpnTunnel", "ovpnTunnels").setArrayCollection(NAME).setDefaults(data).resolveDefaults()) {}

bool OvpnTunnel::doValidate() {
    // A model is reused for element after element (migration, verification).
    errorText.clear();
    errorCode = 0;

    if (!validateBool(ENABLED) || !validateString(NAME, TEXT_LENGTH)) return false;
    // The name becomes part of the tunnel's status file names and device:
    // no space, no directory and nothing after a NUL that a C interface
    // would drop.
    if ((*this)[NAME].asString().find_first_of(std::string(" /\0", 3)) != std::string::npos)
        return fail("[" + NAME + "] Invalid Tunnel Name.");
    if (!validateString(DESCRIPTION, TEXT_LENGTH)) return false;

    const Json::Value* type = NRV::API::findMember(*this, TYPE);
    const std::string kind = type != nullptr && type->isString() ? type->asString() : std::string();
    if (kind != CUSTOM && kind != SERVER && kind != CLIENT) {
        errorText += "[" + TYPE + "] must be " + CUSTOM + ", " + SERVER + ", or " + CLIENT;
        errorCode = 400;
        return false;
    }
    return validateString(CONFIG, CONFIG_LENGTH);
}

}  // namespace GWX
}  // namespace NRV
