#pragma once
// The cellular link settings under /api/ppp. Only devices with a cellular
// radio serve them; a protocol the radio cannot run is refused, and in the
// PPP-IP pass-through mode dial-on-demand reads as off, since the link then
// belongs to the attached host.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PppController : public Controller {
public:
    PppController();
    ~PppController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
