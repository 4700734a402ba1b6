#pragma once
// /api/btDevices: GET answers the available classic Bluetooth devices as the
// board's list library reports them (never the stored list); PUT, POST and
// DELETE work on the stored "btDevices" collection. A publisher of device
// lists may subscribe the controller; it keeps the last list it was given.
#include <string>

#include <json/json.h>

#include <nrv/AutoPtr.h>
#include <nrv/Lock.h>
#include <nrv/Publisher.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class BtDevicesController : public Controller, public NRV::Subscriber<Json::Value> {
public:
    BtDevicesController();
    ~BtDevicesController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;

    // Replaces the cached list.
    void update(const Json::Value& devices) override;
    // A copy of the cached list.
    Json::Value getDevices() const;

private:
    Json::Value m_devices;
    AutoPtr<Lock> m_lock;
};

}  // namespace GWX
}  // namespace NRV
