#pragma once
// PLACEHOLDERS of the cellular, wireless and serial settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the cellular, wireless and serial API.
#include <string>

#include "controllers/radio/Ppp.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "autoDialout", collection "autoDialout".
class AutoDialout : public UncheckedModel {
public:
    AutoDialout();
};

// Model "backOffTimers", collection "backOffTimers".
class BackOffTimers : public UncheckedModel {
public:
    BackOffTimers();
};

// Model "battery", collection "battery".
class Battery : public UncheckedModel {
public:
    Battery();
};

// Model "bluetooth", collection "bluetooth".
class Bluetooth : public UncheckedModel {
public:
    Bluetooth();
    // The adapter's MAC address: the stored "mac" when set, else what
    // "hcitool dev" reports while Bluetooth is enabled, else all zeros.
    std::string getMacAddress() const;
};

// Model "bluetoothLowEnergy", collection "bluetoothLowEnergy".
class BluetoothLowEnergy : public UncheckedModel {
public:
    BluetoothLowEnergy();
};

// Model "btDevice", array collection "btDevices" by "address".
class BtDevices : public UncheckedModel {
public:
    BtDevices();
};

// Model "cellTimeSync", collection "cellTimeSync".
class CellTimeSync : public UncheckedModel {
public:
    CellTimeSync();
};

// Model "gps", collection "gps".
class Gps : public UncheckedModel {
public:
    Gps();
};

// Model "serial", collection "serial".
class Serial : public UncheckedModel {
public:
    Serial();
};

// Model "serialModemPassthrough", collection "serialModemPassthrough".
class SerialModemPassthrough : public UncheckedModel {
public:
    SerialModemPassthrough();
};

// Model "wifi", collection "wifi".
class Wifi : public UncheckedModel {
public:
    Wifi();
    // The MAC address of "wlan0" as the interface tool reports it, all zeros
    // when it reports none.
    std::string getMacAddress() const;
};

}  // namespace GWX
}  // namespace NRV
