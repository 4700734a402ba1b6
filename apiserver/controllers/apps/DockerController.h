#pragma once
// /api/docker: the container engine's switch, served only on devices that
// carry the engine (capability "docker"). The engine itself is read through
// DockerApi.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class DockerController : public Controller {
public:
    DockerController();
    ~DockerController() override;

protected:
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
