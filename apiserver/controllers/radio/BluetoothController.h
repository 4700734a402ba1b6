#pragma once
// /api/bluetooth: the classic Bluetooth settings. GET of the collection adds
// whether the current device is connected, as the board's connection lister
// reports it. Applying restarts the wireless configuration script.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BluetoothController : public Controller {
public:
    BluetoothController();
    ~BluetoothController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;

    // True when "bt_connections" lists a connection of `address` (a "1" in
    // its seventh field); an empty address is never connected.
    static bool isDeviceConnected(const std::string& address);

protected:
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
