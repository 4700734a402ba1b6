#include "controllers/network/RemoteAccess.h"

namespace NRV {
namespace GWX {

namespace {

const Json::Value& member(const Json::Value& object, const char* name) {
    return object.isObject() ? object[name] : Json::Value::nullSingleton();
}

uint32_t unsignedOr(const Json::Value& value, uint32_t fallback) {
    return value.isUInt() ? value.asUInt() : fallback;
}

}  // namespace

RemoteAccess::RemoteAccess() : UncheckedModel(Builder("remoteAccess", "remoteAccess").resolveDefaults()) {}

bool RemoteAccess::isBruteForcePreventionEnabled() const {
    const Json::Value& enabled = member(member(*this, "bruteForcePrevention"), "enabled");
    return enabled.isBool() && enabled.asBool();
}

uint32_t RemoteAccess::getFailAttempts() const {
    return unsignedOr(member(member(*this, "bruteForcePrevention"), "failAttempts"), 3);
}

uint32_t RemoteAccess::getLockoutSeconds() const {
    return unsignedOr(member(member(*this, "bruteForcePrevention"), "lockoutSeconds"), 300);
}

uint32_t RemoteAccess::getTimeoutSeconds() const { return unsignedOr(member(*this, "timeoutSeconds"), 300); }

uint32_t RemoteAccess::getHttpsPort() const { return unsignedOr(member(member(*this, "https"), "port"), 0); }

bool RemoteAccess::isHttpsWanEnabled() const {
    const Json::Value& wan = member(member(*this, "https"), "wan");
    return wan.isBool() && wan.asBool();
}

}  // namespace GWX
}  // namespace NRV
