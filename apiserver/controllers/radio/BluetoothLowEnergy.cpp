/*
 * Model of the Bluetooth Low Energy settings, built on the stored "bluetoothLowEnergy" collection
 * or on given data, with "devices" and "savedDevices" keyed by address. doValidate checks the
 * fields in a fixed order and stops at the first refusal, whose text is reported through fail().
 * The saved-device helpers validate the record first and then change the array in place. Adding
 * also refuses a name or address already saved, using the checks shared with the classic model.
 */
#include "controllers/radio/BluetoothLowEnergy.h"

#include <string>
#include <vector>

#include "controllers/radio/BluetoothDeviceChecks.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const MODEL_NAME = "bluetoothLowEnergy";
const char* const COLLECTION = "bluetoothLowEnergy";
const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;

// The radio power levels accepted for receive and transmit; the total power also accepts "Custom".
const std::vector<std::string> LEVELS = {"Low", "Medium", "High"};
const char* const CUSTOM_LEVEL = "Custom";

bool isLevel(const std::string& value) {
    for (const std::string& level : LEVELS) {
        if (value == level) return true;
    }
    return false;
}

// Both lists are keyed by "address". Given data becomes the defaults; otherwise resolveDefaults()
// supplies them.
Model::Builder builder(const Json::Value* data) {
    Model::Builder result(MODEL_NAME, COLLECTION);
    result.setArrayKey("devices", "address").setArrayKey("savedDevices", "address");
    if (data != nullptr) return result.setDefaults(*data);
    return result.resolveDefaults();
}

}  // namespace

BluetoothLowEnergy::BluetoothLowEnergy() : Model(builder(nullptr)) {}

BluetoothLowEnergy::BluetoothLowEnergy(const Json::Value& data) : Model(builder(&data)) {}

BluetoothLowEnergy::~BluetoothLowEnergy() = default;

bool BluetoothLowEnergy::validateDevice(const Json::Value& device) {
    if (!validateStringIn(device, "name", MAX_TEXT) || !validateStringIn(device, "interface", MAX_TEXT)) return false;
    const Json::Value* address = NRV::API::findMember(device, "address");
    // A missing or empty-text address is allowed, so the blank adapter record stored by the
    // controller passes. Any other value, including a non-text, must pass the MAC check.
    if (address == nullptr || (address->isString() && address->asString().empty())) return true;
    return validateMacAddressIn(device, "address");
}

bool BluetoothLowEnergy::validateListedDevice(const Json::Value& device, int index) {
    const std::string refusal = listedDeviceRefusal(device, index);
    // fail() is reached only for a non-empty refusal, and its return becomes the answer.
    return refusal.empty() || fail(refusal);
}

bool BluetoothLowEnergy::doValidate() {
    if (!validateBool("enabled")) return false;
    if (!validateString("powerRfTotal", MAX_TEXT)) return false;
    const std::string total = (*this)["powerRfTotal"].asString();
    // The total and per-direction checks differ: "Custom" passes for powerRfTotal but is refused
    // for powerRfRx and powerRfTx.
    if (total != CUSTOM_LEVEL && !isLevel(total)) return fail("[powerRfTotal] must be Custom, Low, Medium, or High");
    if (!validateString("powerRfRx", MAX_TEXT)) return false;
    if (!isLevel((*this)["powerRfRx"].asString())) return fail("[powerRfRx] must be Low, Medium, or High");
    if (!validateString("powerRfTx", MAX_TEXT)) return false;
    if (!isLevel((*this)["powerRfTx"].asString())) return fail("[powerRfTx] must be Low, Medium, or High");
    // The adapter record must be an object of the validateDevice shape; "savedDevices" is not
    // checked here.
    if (!validateObject("device") || !validateDevice((*this)["device"])) return false;
    if (!validateArray("devices")) return false;
    const Json::Value& devices = (*this)["devices"];
    // Each element is checked with its position, so a refusal names it, for example "[devices][2]
    // bad [address] property".
    for (Json::ArrayIndex i = 0; i < devices.size(); ++i) {
        if (!validateListedDevice(devices[i], static_cast<int>(i))) return false;
    }
    return true;
}

bool BluetoothLowEnergy::addSavedDevice(const Json::Value& device) {
    if (!validateDevice(device)) return false;
    Json::Value& saved = (*this)["savedDevices"];
    const std::string conflict = savedDeviceConflict(saved, device);
    if (!conflict.empty()) return fail(conflict);
    // A missing or non-array "savedDevices" is replaced by an empty array before the append, since
    // operator[] yields a null member when the key is absent.
    if (!saved.isArray()) saved = Json::Value(Json::arrayValue);
    saved.append(device);
    return true;
}

bool BluetoothLowEnergy::editSavedDevice(Json::ArrayIndex index, const Json::Value& device) {
    if (!validateDevice(device)) return false;
    Json::Value* saved = NRV::API::findMember(*this, "savedDevices");
    // Unlike adding, editing does not check for name or address clashes and does not create a
    // missing list.
    if (saved == nullptr || !saved->isArray() || index >= saved->size()) return false;
    (*saved)[index] = device;
    return true;
}

bool BluetoothLowEnergy::removeSavedDevice(Json::ArrayIndex index) {
    Json::Value* saved = NRV::API::findMember(*this, "savedDevices");
    // Out-of-range indexes are refused by eraseArrayElement, and a missing or non-array list gives
    // false.
    return saved != nullptr && saved->isArray() && NRV::API::eraseArrayElement(*saved, index);
}

// Replaces the member with an empty array whether or not it existed.
void BluetoothLowEnergy::clearSavedDevices() { (*this)["savedDevices"] = Json::Value(Json::arrayValue); }

}  // namespace GWX
}  // namespace NRV
