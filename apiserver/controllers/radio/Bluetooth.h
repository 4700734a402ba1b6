#pragma once
// The classic Bluetooth settings (collection "bluetooth"): on/off, the
// current device, the devices listed with their signal, the saved devices
// and, optionally, the adapter's own address ("mac").
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Bluetooth : public Model {
public:
    // The stored collection.
    Bluetooth();
    // The given settings instead of the stored ones.
    explicit Bluetooth(const Json::Value& data);
    ~Bluetooth() override;

    // The adapter's address: the stored "mac" when it is a text of at most
    // 250 characters, else what "hcitool dev" reports while Bluetooth is
    // enabled, else all zeros.
    std::string getMacAddress() const;

    // A "name" text and an "address" that is empty or a MAC address.
    bool validateDevice(const Json::Value& device);
    // A listed device with its "signal"; an index of 0 or more puts
    // "[devices][<index>] " in front of the name and address refusals.
    bool validateListedDevice(const Json::Value& device, int index = -1);

    // List helpers; the removes answer false for an index out of range.
    bool addDevice(const Json::Value& device);
    bool removeDevice(Json::ArrayIndex index);
    void clearDevices();
    bool addSavedDevice(const Json::Value& device);
    bool editSavedDevice(Json::ArrayIndex index, const Json::Value& device);
    bool removeSavedDevice(Json::ArrayIndex index);
    void clearSavedDevices();

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
