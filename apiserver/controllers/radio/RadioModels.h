#pragma once
// PLACEHOLDERS of the cellular, wireless and serial settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the cellular, wireless and serial API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "autoDialout", collection "autoDialout".
class AutoDialout : public Model {
public:
    AutoDialout();
    bool doValidate() override;
};

// Model "backOffTimers", collection "backOffTimers".
class BackOffTimers : public Model {
public:
    BackOffTimers();
    bool doValidate() override;
};

// Model "battery", collection "battery".
class Battery : public Model {
public:
    Battery();
    bool doValidate() override;
};

// Model "bluetooth", collection "bluetooth".
class Bluetooth : public Model {
public:
    Bluetooth();
    bool doValidate() override;
};

// Model "bluetoothLowEnergy", collection "bluetoothLowEnergy".
class BluetoothLowEnergy : public Model {
public:
    BluetoothLowEnergy();
    bool doValidate() override;
};

// Model "btDevice", array collection "btDevices" by "address".
class BtDevices : public Model {
public:
    BtDevices();
    bool doValidate() override;
};

// Model "cellTimeSync", collection "cellTimeSync".
class CellTimeSync : public Model {
public:
    CellTimeSync();
    bool doValidate() override;
};

// Model "gps", collection "gps".
class Gps : public Model {
public:
    Gps();
    bool doValidate() override;
};

// Model "ppp", collection "ppp".
class Ppp : public Model {
public:
    Ppp();
    bool doValidate() override;
};

// Model "serial", collection "serial".
class Serial : public Model {
public:
    Serial();
    bool doValidate() override;
};

// Model "serialModemPassthrough", collection "serialModemPassthrough".
class SerialModemPassthrough : public Model {
public:
    SerialModemPassthrough();
    bool doValidate() override;
};

// Model "sms", collection "sms".
class SMS : public Model {
public:
    SMS();
    bool doValidate() override;
};

// Model "wifi", collection "wifi".
class Wifi : public Model {
public:
    Wifi();
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
