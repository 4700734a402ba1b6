#pragma once
// Entry point "remoteAccess": the remote-access settings, and the device's
// SSH host public key under "reverseSsh/publicKey" (read only). Devices
// without Node-RED always show its access switched off.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class RemoteAccessController : public Controller {
public:
    RemoteAccessController();
    ~RemoteAccessController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
