/*
 * Controller for /api/bluetoothLowEnergy that mixes stored settings with live adapter data. doGet
 * routes by path: the devices path starts the background scanner and returns its current list, and
 * any path containing the details route asks "ble_info" about one address. The collection itself,
 * while enabled, gets the adapter from "hciconfig" and the scanner's list in place of the stored
 * ones; other paths go to the base controller. doEdit blanks the adapter fields of a collection
 * PUT so live data is not stored. Applying restarts the Bluetooth start-up script in the
 * background.
 */
#include "controllers/radio/BluetoothLowEnergyController.h"

#include <cstdlib>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/BluetoothToolOutput.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "bluetoothLowEnergy";
const char* const DEVICES_PATH = "bluetoothLowEnergy/devices";
const char* const DETAILS_ROUTE = "bluetoothLowEnergy/details";
const char* const APPLY_SCRIPT = "/etc/init.d/bluetoothup";
const char* const INFO_FAILED = "Failed to get BLE device info.";
// A details path has at most three segments, as in "bluetoothLowEnergy/details/<address>", and its
// last segment is taken as the address.
const std::size_t MAX_DETAILS_PARTS = 3;

// Only a JSON true counts; a missing member or the text "true" does not.
bool isTrue(const Json::Value& node, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isBool() && member->asBool();
}

// The stored shape of the adapter record, returned when "hciconfig" fails.
Json::Value blankDevice() {
    Json::Value device(Json::objectValue);
    device["interface"] = "";
    device["address"] = "";
    device["name"] = "";
    return device;
}

}  // namespace

BluetoothLowEnergyController::BluetoothLowEnergyController()
    : Controller(Builder(ENTRY_POINT, ENTRY_POINT).build()) {}

// The scanner member stops its worker before the controller base goes.
BluetoothLowEnergyController::~BluetoothLowEnergyController() = default;

bool BluetoothLowEnergyController::isSupported(const std::string&, const Json::Value&) {
    return System().hasCapability(SystemRecord::CAPABILITY_BLUETOOTH);
}

bool BluetoothLowEnergyController::doGet(const std::string& path, const Json::Value& request) {
    if (path == DEVICES_PATH) {
        m_scanner.start();
        response.setSuccess();
        // The answer is whatever list the scanner holds, which is empty until its first scan ends.
        response.setResult(m_scanner.getData(0));
        return true;
    }
    // This is a substring match, so any path containing "bluetoothLowEnergy/details" goes to
    // getDetails, which then limits the segment count.
    if (path.find(DETAILS_ROUTE) != std::string::npos) return getDetails(path);
    if (path == ENTRY_POINT) {
        Json::Value settings = getReadDatabase().get(ENTRY_POINT, Json::Value::nullSingleton());
        // When the stored collection is missing or not an object, the base controller answers
        // instead.
        if (!settings.isObject()) return Controller::doGet(path, request);
        // A disabled radio shows the stored adapter record and stored device list and starts no
        // scan.
        if (isTrue(settings, "enabled")) {
            settings["device"] = getLocalDevice();
            m_scanner.start();
            settings["devices"] = m_scanner.getData(0);
        }
        response.setSuccess();
        response.setResult(settings);
        return true;
    }
    return Controller::doGet(path, request);
}

bool BluetoothLowEnergyController::doEdit(const std::string& path, const Json::Value& data,
                                          const Json::Value& request) {
    const Json::Value* device = data.isObject() ? NRV::API::findMember(data, "device") : nullptr;
    // Edits of sub-paths, and bodies without "device", pass through unchanged.
    if (path != ENTRY_POINT || device == nullptr) return Controller::doEdit(path, data, request);
    // The adapter's data is live; only a blank record is stored.
    Json::Value blanked = data;
    // A "device" that is not an object is passed on as it is, leaving the base edit to decide on
    // it.
    if (device->isObject()) {
        blanked["device"]["interface"] = "";
        blanked["device"]["address"] = "";
        blanked["device"]["name"] = "";
    }
    return Controller::doEdit(path, blanked, request);
}

bool BluetoothLowEnergyController::doApplyNow() {
    NRV_LOG_INFO("[BTLECTRL] Applying Bluetooth Settings");
    NRV::System::runShell(NRV::System::shellCommand(APPLY_SCRIPT, {"restart"}) + " &");
    return true;
}

Json::Value BluetoothLowEnergyController::getLocalDevice() {
    std::string output;
    // A non-zero exit gives the blank record with an empty interface; a successful run reports
    // "hci0" as the interface.
    if (NRV::System::runShell("hciconfig hci0 name", output) != 0) return blankDevice();
    return parseHciconfigName(output);
}

bool BluetoothLowEnergyController::readDeviceInfo(const std::string& path, const std::string& address,
                                                  const std::string& what, const std::string& subject,
                                                  std::string& output) {
    // Only exit status 0 is success; the tool's text is left in `output` for the caller.
    if (NRV::System::execute("ble_info", {"--device=" + address, "--" + what}, output) == 0) return true;
    NRV_LOG_ERROR("[BTLE] %s", INFO_FAILED);
    // A failed query is answered as 404 with the fixed failure text as result, and the caller
    // stops at the first failing query.
    response.setError("BluetoothLowEnergy [" + path + "]  system call failed during get of " + subject + " info.",
                      404);
    response.setResult(INFO_FAILED);
    return false;
}

bool BluetoothLowEnergyController::getDetails(const std::string& path) {
    const std::vector<std::string> parts = Text::split(path, '/');
    // For example, "bluetoothLowEnergy/details/<address>" splits into three parts, while a fourth
    // segment is refused with 400.
    if (parts.size() > MAX_DETAILS_PARTS) {
        response.setError("BluetoothLowEnergy route not found", 400);
        return false;
    }
    const std::string& address = parts.back();
    // The last segment must be a valid MAC address before it is passed in ble_info's --device
    // argument.
    if (!NRV::API::isValidMacAddress(address)) {
        response.setError("BluetoothLowEnergy [" + path + "] MAC address is not valid", 400);
        return false;
    }
    std::string primary, characteristics;
    // The primary-service query runs first, and characteristics are asked for only when it
    // succeeds.
    if (!readDeviceInfo(path, address, "primary", "primary service", primary)) return false;
    if (!readDeviceInfo(path, address, "characteristics", "characteristic", characteristics)) return false;
    response.setSuccess();
    response.setResult("Primary Service Info: \n" + primary + "\n\nCharacteristics Info: \n" + characteristics +
                       "\n");
    return true;
}

}  // namespace GWX
}  // namespace NRV
