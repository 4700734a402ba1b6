#pragma once
// The background Wi-Fi scan: a worker that runs the wireless configuration
// script's scan through the scan tool, which prints the access points in
// range as a JSON array, and keeps that list with each access point's
// security mode, display name and summary added. The list is empty until
// the first scan ends and reads as empty an hour after its scan.
#include <json/json.h>

#include "core/ThreadNode.h"

namespace NRV {
namespace GWX {

class WifiScanner : public NRV::API::ThreadNode {
public:
    static const uint32_t REFRESH_PERIOD_MS = 3600000;

    WifiScanner();
    ~WifiScanner() override;

    // Annotates every access point of a non-empty list, naming them by the
    // stored saved networks.
    static void annotateResults(Json::Value& list);
    // Adds "mode", "name" and "summary" to one access point of the scan.
    static void annotateAccessPoint(const Json::Value& savedNetworks, Json::Value& accessPoint);

protected:
    Json::Value collect() override;
};

}  // namespace GWX
}  // namespace NRV
