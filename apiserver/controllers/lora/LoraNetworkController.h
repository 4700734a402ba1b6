#pragma once
// Entry point "loraNetwork": the network server's settings (LoraNetwork)
// with the base controller's reading, editing and resetting, plus:
// - whitelisted devices addressed by DevEUI as well as by index
//   ("loraNetwork/whitelist/devices/<DevEUI>");
// - migration of stored settings of older data versions;
// - "apply" "now" restarts the network server;
// - devices without the network-server capability are refused.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class LoraNetworkController : public Controller {
public:
    LoraNetworkController();
    ~LoraNetworkController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The device a "loraNetwork/whitelist/devices/<element>" path names: by
    // DevEUI when the element is longer than 8 characters, else the value
    // at the path. False when the path has another shape or no device
    // matches.
    bool findWhitelistDevice(const std::string& path, Json::Value& device);
    // The text DevEUIs are compared by: without "-", in lower case.
    static std::string deviceKey(const std::string& deveui);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;

private:
    // The path with a DevEUI element replaced by the device's index; false
    // (404 answered) when no device has that EUI. Other paths stay.
    bool resolveDevicePath(const std::string& path, std::string& resolved);
};

}  // namespace GWX
}  // namespace NRV
