#pragma once
// /api/bluetoothLowEnergy: the LE settings with live data. GET of the
// collection (while enabled) shows the local adapter as "hciconfig" reports
// it and the devices the background scan saw; GET .../devices is that list
// alone; GET .../details/<address> is what "ble_info" prints about a
// device. A PUT of the whole collection stores the adapter data blank.
// Applying restarts the board's Bluetooth start-up script.
#include <string>

#include <json/json.h>

#include "controllers/radio/BluetoothLowEnergyScanner.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BluetoothLowEnergyController : public Controller {
public:
    BluetoothLowEnergyController();
    ~BluetoothLowEnergyController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

    // {"interface", "address", "name"} of the local adapter; all empty when
    // "hciconfig hci0 name" fails.
    Json::Value getLocalDevice();

protected:
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;

private:
    bool getDetails(const std::string& path);
    // Runs "ble_info --device=<address> --<what>"; false with the 404
    // answer (naming `subject`) when it fails.
    bool readDeviceInfo(const std::string& path, const std::string& address, const std::string& what,
                        const std::string& subject, std::string& output);

    // Started by the first GET that reads the device list, so the
    // short-lived instances of commands and migration never scan.
    BluetoothLowEnergyScanner m_scanner;
};

}  // namespace GWX
}  // namespace NRV
