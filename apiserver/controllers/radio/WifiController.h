#pragma once
// /api/wifi: the Wi-Fi settings with the networks in range and the chip
// facts. GET wifi/networks starts the background scan and answers the list
// of the last one without waiting; GET wifi adds that list (while the client
// is enabled and the request has no "noscan"), "chipType" and "dual_band".
// Applying restarts the board's wireless configuration script.
#include <string>

#include <json/json.h>

#include "controllers/radio/WifiScanner.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class WifiController : public Controller {
public:
    WifiController();
    ~WifiController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;

    // Sets "chipType" (and "dual_band" on a device with Wi-Fi) of `answer`
    // from the board's hardware version.
    static void addChipFacts(bool hasWifi, const std::string& hardwareVersion, Json::Value& answer);
    // The older names of regulatory regions that the settings no longer use,
    // replaced in "ap"."region" of the collection.
    static void renameOldRegion(Json::Value& collection);

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;

private:
    // Started by the first GET of the network list, so the short-lived
    // instances of commands, the dashboard and migration never scan.
    WifiScanner m_scanner;
};

}  // namespace GWX
}  // namespace NRV
