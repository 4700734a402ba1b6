#pragma once
// The background LE scan: a worker that runs the wireless configuration
// script's scan whenever a reader of the device list asks for one and keeps
// the devices it saw, [{"name", "address"}]. The list is empty until the
// first scan ends and reads as empty five minutes after its scan.
#include <json/json.h>

#include "core/ThreadNode.h"

namespace NRV {
namespace GWX {

class BluetoothLowEnergyScanner : public NRV::API::ThreadNode {
public:
    static const uint32_t REFRESH_PERIOD_MS = 300000;

    BluetoothLowEnergyScanner();
    ~BluetoothLowEnergyScanner() override;

protected:
    Json::Value collect() override;
};

}  // namespace GWX
}  // namespace NRV
