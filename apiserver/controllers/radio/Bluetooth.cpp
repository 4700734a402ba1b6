/*
 * Holds the Bluetooth settings: the device's own entry, the enabled switch, the found devices and
 * the saved devices, with "address" set as the array key of both lists. Adding to either list
 * checks the entry first and appends only when it passes. Full validation covers the device, the
 * switch and the found devices. The adapter address comes from the stored "mac" when one is set,
 * otherwise from hcitool output while Bluetooth is enabled.
 */
#include "controllers/radio/Bluetooth.h"

#include <nrv/System.h>

#include "controllers/radio/BluetoothDeviceChecks.h"
#include "controllers/radio/BluetoothToolOutput.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "bluetooth";
const char* const COLLECTION = "bluetooth";
const char* const NO_MAC_ADDRESS = "00:00:00:00:00:00";
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;

// When data is given, it becomes the defaults in place of the resolved ones.
Model::Builder builder(const Json::Value* data) {
    Model::Builder result(MODEL_NAME, COLLECTION);
    result.setArrayKey("devices", "address").setArrayKey("savedDevices", "address");
    if (data != nullptr) return result.setDefaults(*data);
    return result.resolveDefaults();
}

bool isTrue(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isBool() && member->asBool();
}

Json::Value& listAt(Json::Value& model, const char* key) {
    // A missing or non-array member is replaced by an empty array, so appends always land in a
    // list.
    Json::Value& list = model[key];
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    return list;
}

}  // namespace

Bluetooth::Bluetooth() : Model(builder(nullptr)) {}

Bluetooth::Bluetooth(const Json::Value& data) : Model(builder(&data)) {}

Bluetooth::~Bluetooth() = default;

std::string Bluetooth::getMacAddress() const {
    const Json::Value* stored = NRV::API::findMember(*this, "mac");
    // An empty stored address means none is known: ask the adapter.
    if (stored != nullptr && stored->isString() && stored->asString().size() <= MAX_TEXT &&
        !stored->asString().empty()) {
        return stored->asString();
    }
    // The adapter is queried only while Bluetooth is enabled. A failed command, or output without
    // a valid address, also gives NO_MAC_ADDRESS.
    if (!isTrue(*this, "enabled")) return NO_MAC_ADDRESS;
    std::string output;
    if (NRV::System::runShell("hcitool dev", output) != 0) return NO_MAC_ADDRESS;
    const std::string address = parseHcitoolDevAddress(output);
    return NRV::API::isValidMacAddress(address) ? address : NO_MAC_ADDRESS;
}

bool Bluetooth::validateDevice(const Json::Value& device) {
    if (!validateStringIn(device, "name", MAX_TEXT)) return false;
    const Json::Value* address = NRV::API::findMember(device, "address");
    // A missing or empty address is accepted; any other value must be a MAC address.
    if (address == nullptr || (address->isString() && address->asString().empty())) return true;
    return validateMacAddressIn(device, "address");
}

bool Bluetooth::validateListedDevice(const Json::Value& device, int index) {
    // A non-empty refusal text from listedDeviceRefusal fails with that text. Otherwise "signal"
    // must be a string within MAX_TEXT.
    const std::string refusal = listedDeviceRefusal(device, index);
    if (!refusal.empty()) return fail(refusal);
    return validateStringIn(device, "signal", MAX_TEXT);
}

bool Bluetooth::doValidate() {
    // Stops at the first failure. The saved list is not walked here; its entries are checked by
    // addSavedDevice and editSavedDevice.
    if (!validateObject("device") || !validateDevice((*this)["device"])) return false;
    if (!validateBool("enabled")) return false;
    if (!validateArray("devices")) return false;
    const Json::Value& devices = (*this)["devices"];
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        if (!validateListedDevice(devices[i], static_cast<int>(i))) return false;
    }
    return true;
}

bool Bluetooth::addDevice(const Json::Value& device) {
    if (!validateListedDevice(device)) return false;
    listAt(*this, "devices").append(device);
    return true;
}

bool Bluetooth::removeDevice(Json::ArrayIndex index) {
    Json::Value* devices = NRV::API::findMember(*this, "devices");
    // Returns false when the list is missing or not an array, or when eraseArrayElement refuses
    // the index.
    return devices != nullptr && devices->isArray() && NRV::API::eraseArrayElement(*devices, index);
}

void Bluetooth::clearDevices() { (*this)["devices"] = Json::Value(Json::arrayValue); }

bool Bluetooth::addSavedDevice(const Json::Value& device) {
    if (!validateDevice(device)) return false;
    Json::Value& saved = listAt(*this, "savedDevices");
    // A conflict with a saved entry fails with its text and leaves the list unchanged.
    const std::string conflict = savedDeviceConflict(saved, device);
    if (!conflict.empty()) return fail(conflict);
    saved.append(device);
    return true;
}

bool Bluetooth::editSavedDevice(Json::ArrayIndex index, const Json::Value& device) {
    if (!validateDevice(device)) return false;
    Json::Value* saved = NRV::API::findMember(*this, "savedDevices");
    // An out-of-range index or a missing list gives false, with no message set here.
    if (saved == nullptr || !saved->isArray() || index >= saved->size()) return false;
    (*saved)[index] = device;
    return true;
}

bool Bluetooth::removeSavedDevice(Json::ArrayIndex index) {
    Json::Value* saved = NRV::API::findMember(*this, "savedDevices");
    return saved != nullptr && saved->isArray() && NRV::API::eraseArrayElement(*saved, index);
}

void Bluetooth::clearSavedDevices() { (*this)["savedDevices"] = Json::Value(Json::arrayValue); }

}  // namespace GWX
}  // namespace NRV
