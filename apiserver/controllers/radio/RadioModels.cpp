#include "controllers/radio/RadioModels.h"

namespace NRV {
namespace GWX {

AutoDialout::AutoDialout() : Model(Builder("autoDialout", "autoDialout").resolveDefaults()) {}

bool AutoDialout::doValidate() { return true; }

BackOffTimers::BackOffTimers() : Model(Builder("backOffTimers", "backOffTimers").resolveDefaults()) {}

bool BackOffTimers::doValidate() { return true; }

Battery::Battery() : Model(Builder("battery", "battery").resolveDefaults()) {}

bool Battery::doValidate() { return true; }

Bluetooth::Bluetooth() : Model(Builder("bluetooth", "bluetooth").resolveDefaults()) {}

bool Bluetooth::doValidate() { return true; }

BluetoothLowEnergy::BluetoothLowEnergy()
    : Model(Builder("bluetoothLowEnergy", "bluetoothLowEnergy")
                .resolveDefaults()) {}

bool BluetoothLowEnergy::doValidate() { return true; }

BtDevices::BtDevices() : Model(Builder("btDevice", "btDevices").setArrayCollection("address").resolveDefaults()) {}

bool BtDevices::doValidate() { return true; }

CellTimeSync::CellTimeSync() : Model(Builder("cellTimeSync", "cellTimeSync").resolveDefaults()) {}

bool CellTimeSync::doValidate() { return true; }

Gps::Gps() : Model(Builder("gps", "gps").resolveDefaults()) {}

bool Gps::doValidate() { return true; }

Ppp::Ppp() : Model(Builder("ppp", "ppp").resolveDefaults()) {}

bool Ppp::doValidate() { return true; }

Serial::Serial() : Model(Builder("serial", "serial").resolveDefaults()) {}

bool Serial::doValidate() { return true; }

SerialModemPassthrough::SerialModemPassthrough()
    : Model(Builder("serialModemPassthrough", "serialModemPassthrough")
                .resolveDefaults()) {}

bool SerialModemPassthrough::doValidate() { return true; }

SMS::SMS() : Model(Builder("sms", "sms").resolveDefaults()) {}

bool SMS::doValidate() { return true; }

Wifi::Wifi() : Model(Builder("wifi", "wifi").resolveDefaults()) {}

bool Wifi::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
