#pragma once
// Entry point "sntp": the time synchronisation settings with the zone list.
// A change of the time zone takes effect within the request: the zone link,
// the zone name file, then the board's clock-saving tool.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SntpController : public Controller {
public:
    SntpController();
    ~SntpController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    // The default layer's collection with the zone list added. Only the
    // answer has the list: a reset stores the collection without it.
    const NRV::API::Response& getDefaults(const std::string& path, const Json::Value& request) override;
    // Layers of older versions name one "server"; it becomes the first of
    // the base layer's "servers".
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

}  // namespace GWX
}  // namespace NRV
