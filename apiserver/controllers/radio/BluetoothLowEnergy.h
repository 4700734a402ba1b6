#pragma once
// The Bluetooth Low Energy settings (collection "bluetoothLowEnergy"): on/off,
// the radio power levels, the local adapter ("device", stored blank and
// filled from the adapter on reads), the devices seen and the saved devices.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class BluetoothLowEnergy : public Model {
public:
    // The stored collection.
    BluetoothLowEnergy();
    // The given settings instead of the stored ones.
    explicit BluetoothLowEnergy(const Json::Value& data);
    ~BluetoothLowEnergy() override;

    // The local adapter: "name" and "interface" texts, an "address" that is
    // empty or a MAC address.
    bool validateDevice(const Json::Value& device);
    // One element of "devices" at `index`.
    bool validateListedDevice(const Json::Value& device, int index);

    // Saved-device list helpers; the removes answer false for an index out
    // of range.
    bool addSavedDevice(const Json::Value& device);
    bool editSavedDevice(Json::ArrayIndex index, const Json::Value& device);
    bool removeSavedDevice(Json::ArrayIndex index);
    void clearSavedDevices();

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
