#pragma once
// The controller of "lora": drives the running network server through
// radioctl (devices, sessions, gateways, packets, profiles, statistics,
// configuration), reports and restarts the LoRa programs, upgrades the
// accessory card's FPGA and serves the FOTA, multicast and group files. It
// keeps no model: every change is made in the network server at once.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class LoraController : public Controller {
public:
    LoraController();
    ~LoraController() override;

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;
    bool doApplyNow() override;
    // Only where radioctl runs: a device without a network server has none.
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
