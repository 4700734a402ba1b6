#include "controllers/radio/RadioModels.h"

namespace NRV {
namespace GWX {

AutoDialout::AutoDialout() : UncheckedModel(Builder("autoDialout", "autoDialout").resolveDefaults()) {}

BackOffTimers::BackOffTimers() : UncheckedModel(Builder("backOffTimers", "backOffTimers").resolveDefaults()) {}

Battery::Battery() : UncheckedModel(Builder("battery", "battery").resolveDefaults()) {}

Bluetooth::Bluetooth() : UncheckedModel(Builder("bluetooth", "bluetooth").resolveDefaults()) {}

BluetoothLowEnergy::BluetoothLowEnergy()
    : UncheckedModel(Builder("bluetoothLowEnergy", "bluetoothLowEnergy")
                .resolveDefaults()) {}

BtDevices::BtDevices() : UncheckedModel(Builder("btDevice", "btDevices").setArrayCollection("address").resolveDefaults()) {}

CellTimeSync::CellTimeSync() : UncheckedModel(Builder("cellTimeSync", "cellTimeSync").resolveDefaults()) {}

Gps::Gps() : UncheckedModel(Builder("gps", "gps").resolveDefaults()) {}

Serial::Serial() : UncheckedModel(Builder("serial", "serial").resolveDefaults()) {}

SerialModemPassthrough::SerialModemPassthrough()
    : UncheckedModel(Builder("serialModemPassthrough", "serialModemPassthrough")
                .resolveDefaults()) {}

Wifi::Wifi() : UncheckedModel(Builder("wifi", "wifi").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
