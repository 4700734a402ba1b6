/*
 * Builds refusal texts for Bluetooth device records on top of the shared field validators. A
 * listed device must carry a short name text and a MAC address. A device to be saved must not
 * repeat the name or address of one already saved. The validators' own codes and messages are
 * dropped, so callers get only a text, which is empty when the record passes.
 */
#include "controllers/radio/BluetoothDeviceChecks.h"

#include <cstdint>

#include "core/FieldValidators.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {

// Adapts a validator with code and error out-parameters to a plain yes or no, discarding the code
// and message.
bool passes(bool (*check)(const Json::Value&, const std::string&, int32_t&, std::string&), const Json::Value& node,
            const std::string& key) {
    int32_t code = 0;
    std::string error;
    return check(node, key, code, error);
}

bool isShortText(const Json::Value& node, const std::string& key) {
    int32_t code = 0;
    std::string error;
    return NRV::API::checkString(node, key, NRV::API::Model::MAX_STRING_LENGTH, code, error);
}

// A member present on only one side never counts as equal, so a record without an address cannot
// clash by address.
bool equalMember(const Json::Value& a, const Json::Value& b, const char* key) {
    return a.isObject() && b.isObject() && a.isMember(key) && b.isMember(key) && a[key] == b[key];
}

}  // namespace

std::string listedDeviceRefusal(const Json::Value& device, int index) {
    const std::string prefix = index < 0 ? std::string() : "[devices][" + std::to_string(index) + "] ";
    if (!isShortText(device, "name")) return prefix + "bad [name] property";
    if (!passes(NRV::API::checkMacAddress, device, "address")) return prefix + "bad [address] property";
    return std::string();
}

std::string savedDeviceConflict(const Json::Value& savedDevices, const Json::Value& device) {
    if (!savedDevices.isArray()) return std::string();
    // The first saved entry that matches decides, and within it the name is compared before the
    // address.
    for (const Json::Value& saved : savedDevices) {
        if (equalMember(saved, device, "name")) {
            return "A Saved Network with the name [" + device["name"].asString() + "] already exists.";
        }
        if (equalMember(saved, device, "address")) {
            return "A Saved Device with address [" + device["address"].asString() + "] already exists.";
        }
    }
    return std::string();
}

}  // namespace GWX
}  // namespace NRV
