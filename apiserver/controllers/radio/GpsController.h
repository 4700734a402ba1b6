#pragma once
// Entry point "gps": the GPS settings on devices with a GPS receiver. Adds
// the read-only gps/chipType, a migration that leaves NMEA output off, and
// an apply step that restarts the GPS daemon (which reads the settings
// itself; no legacy file is written).
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class GpsController : public Controller {
public:
    GpsController();
    ~GpsController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;

protected:
    // Merges the newer layer's "gps" over the older one without checking the
    // result, then switches NMEA output off.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
