/*
 * Serves the classic Bluetooth settings collection. The controller is offered only on boards with
 * the Bluetooth capability. A GET of the collection returns the stored record plus a live
 * "connected" flag on its current device. Applying restarts the wireless configuration script in
 * the background. The connection check shells out to the board's connection lister and is public
 * and static, so it can be called without a controller.
 */
#include "controllers/radio/BluetoothController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>

#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "bluetooth";
const char* const APPLY_SCRIPT = "/etc/init.d/wireless-conf";

}  // namespace

BluetoothController::BluetoothController() : Controller(Builder(ENTRY_POINT, ENTRY_POINT).build()) {}

BluetoothController::~BluetoothController() = default;

bool BluetoothController::isSupported(const std::string&, const Json::Value&) {
    return System().hasCapability(SystemRecord::CAPABILITY_BLUETOOTH);
}

bool BluetoothController::doGet(const std::string& path, const Json::Value&) {
    // A missing path reads as null and is answered with 404; a stored member whose value is null
    // is answered the same way.
    Json::Value node = getReadDatabase().get(path, Json::Value::nullSingleton());
    if (node.isNull()) {
        response.setError("Bluetooth [" + path + "] data not found", 404);
        return false;
    }
    // Only the whole collection gets the flag, and only when its "device" is an object. A device
    // with no text "address" checks the empty string and so shows connected false.
    if (path == ENTRY_POINT && node.isObject()) {
        Json::Value& device = node["device"];
        const Json::Value* address = device.isObject() ? NRV::API::findMember(device, "address") : nullptr;
        const std::string text = address != nullptr && address->isString() ? address->asString() : std::string();
        if (device.isObject()) device["connected"] = isDeviceConnected(text);
    }
    response.setSuccess();
    response.setResult(node);
    return true;
}

bool BluetoothController::isDeviceConnected(const std::string& address) {
    if (address.empty()) return false;
    const std::string pipeline =
        "bt_connections | grep -i " + NRV::System::shellQuote(address) + " | cut -d' ' -f7 | grep 1";
    std::string output;
    return NRV::System::runShell(pipeline, output) == 0;
}

bool BluetoothController::doApplyNow() {
    NRV_LOG_INFO("[BTCTRL] Applying Bluetooth Settings");
    // The trailing "&" backgrounds the restart so the request does not wait for it; its outcome is
    // not checked, so applying always reports success.
    NRV::System::runShell(NRV::System::shellCommand(APPLY_SCRIPT, {"restart"}) + " &");
    return true;
}

}  // namespace GWX
}  // namespace NRV
