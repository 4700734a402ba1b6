#pragma once
// The stored list of classic Bluetooth devices (array collection "btDevices",
// elements identified by "address"). Its elements are taken as given.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class BtDevices : public Model {
public:
    BtDevices();
    explicit BtDevices(const Json::Value& data);
    ~BtDevices() override;

protected:
    bool doValidate() override { return true; }
};

}  // namespace GWX
}  // namespace NRV
