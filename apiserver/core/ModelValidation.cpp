// The model forms of the field validators: they report into the model's
// own error text and code.
#include "core/FieldValidators.h"
#include "core/Model.h"

namespace NRV {
namespace API {

// Each form ending in In passes the node and member to the matching check function, together with
// this model's errorCode and errorText, so a failed check leaves its code and message on the
// model.
bool Model::validateSetIn(const Json::Value& node, const std::string& member) {
    return checkSet(node, member, errorCode, errorText);
}

// These wrappers add no logic of their own: the result and any error come from the check function
// alone.
bool Model::validateObjectIn(const Json::Value& node, const std::string& member) {
    return checkObject(node, member, errorCode, errorText);
}

bool Model::validateArrayIn(const Json::Value& node, const std::string& member) {
    return checkArray(node, member, errorCode, errorText);
}

bool Model::validateBoolIn(const Json::Value& node, const std::string& member) {
    return checkBool(node, member, errorCode, errorText);
}

// maximumLength is passed through unchanged, and its meaning rests with checkString.
bool Model::validateStringIn(const Json::Value& node, const std::string& member, uint32_t maximumLength) {
    return checkString(node, member, maximumLength, errorCode, errorText);
}

bool Model::validateIntIn(const Json::Value& node, const std::string& member) {
    return checkInt(node, member, errorCode, errorText);
}

bool Model::validateUIntIn(const Json::Value& node, const std::string& member) {
    return checkUInt(node, member, errorCode, errorText);
}

bool Model::validateDoubleIn(const Json::Value& node, const std::string& member) {
    return checkDouble(node, member, errorCode, errorText);
}

// prefixLength is passed by reference to checkMask, which can write to it.
bool Model::validateMaskIn(const Json::Value& node, const std::string& member, uint32_t& prefixLength) {
    return checkMask(node, member, prefixLength, errorCode, errorText);
}

bool Model::validateMaskZeroIn(const Json::Value& node, const std::string& member) {
    return checkMaskZero(node, member, errorCode, errorText);
}

bool Model::validateIpAddressIn(const Json::Value& node, const std::string& member) {
    return checkIpAddress(node, member, errorCode, errorText);
}

bool Model::validateIpv6AddressIn(const Json::Value& node, const std::string& member) {
    return checkIpv6Address(node, member, errorCode, errorText);
}

bool Model::validateIpv6InterfaceAddressIn(const Json::Value& node, const std::string& member) {
    return checkIpv6InterfaceAddress(node, member, errorCode, errorText);
}

bool Model::validateDomainNameIn(const Json::Value& node, const std::string& member) {
    return checkDomainName(node, member, errorCode, errorText);
}

bool Model::validateIpOrDomainIn(const Json::Value& node, const std::string& member) {
    return checkIpOrDomain(node, member, errorCode, errorText);
}

bool Model::validatePortIn(const Json::Value& node, const std::string& member) {
    return checkPort(node, member, errorCode, errorText);
}

bool Model::validateMacAddressIn(const Json::Value& node, const std::string& member) {
    return checkMacAddress(node, member, errorCode, errorText);
}

bool Model::validateInterfaceNameIn(const Json::Value& node, const std::string& member) {
    return checkInterfaceName(node, member, errorCode, errorText);
}

// The forms without a node check a member of the model's own data, since the model binds directly
// as the Json::Value node.
bool Model::validateSet(const std::string& member) { return validateSetIn(*this, member); }

bool Model::validateObject(const std::string& member) { return validateObjectIn(*this, member); }

bool Model::validateArray(const std::string& member) { return validateArrayIn(*this, member); }

bool Model::validateBool(const std::string& member) { return validateBoolIn(*this, member); }

bool Model::validateString(const std::string& member, uint32_t maximumLength) {
    return validateStringIn(*this, member, maximumLength);
}

bool Model::validateInt(const std::string& member) { return validateIntIn(*this, member); }

bool Model::validateUInt(const std::string& member) { return validateUIntIn(*this, member); }

bool Model::validateDouble(const std::string& member) { return validateDoubleIn(*this, member); }

// Whatever checkMask writes to the prefix length reaches the caller through the same reference.
bool Model::validateMask(const std::string& member, uint32_t& prefixLength) {
    return validateMaskIn(*this, member, prefixLength);
}

bool Model::validateMaskZero(const std::string& member) { return validateMaskZeroIn(*this, member); }

bool Model::validateIpAddress(const std::string& member) { return validateIpAddressIn(*this, member); }

bool Model::validateIpv6Address(const std::string& member) { return validateIpv6AddressIn(*this, member); }

bool Model::validateIpv6InterfaceAddress(const std::string& member) {
    return validateIpv6InterfaceAddressIn(*this, member);
}

bool Model::validateDomainName(const std::string& member) { return validateDomainNameIn(*this, member); }

bool Model::validateIpOrDomain(const std::string& member) { return validateIpOrDomainIn(*this, member); }

bool Model::validatePort(const std::string& member) { return validatePortIn(*this, member); }

bool Model::validateMacAddress(const std::string& member) { return validateMacAddressIn(*this, member); }

bool Model::validateInterfaceName(const std::string& member) { return validateInterfaceNameIn(*this, member); }

// Members are checked in the given order, and the first failure ends the loop, so errorText
// describes only that member. An empty list returns true.
bool Model::validateAllSet(const std::vector<std::string>& members) {
    for (const std::string& member : members) {
        if (!validateSet(member)) return false;
    }
    return true;
}

}  // namespace API
}  // namespace NRV
