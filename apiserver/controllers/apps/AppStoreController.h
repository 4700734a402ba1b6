#pragma once
// Entry point "appStore": serves the app-store settings and fronts the store
// itself: the logged-in user, login and logout, the list of apps on offer
// (paged, with a cached copy kept for the life of the process) and
// publishing an app through the app script.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class AppStoreController : public Controller {
public:
    AppStoreController();
    ~AppStoreController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

    // The publish line of the app script for the given data and store
    // host, every value quoted; `loggable` gets the same line with the
    // password masked.
    static std::string publishCommand(const Json::Value& data, const std::string& host, std::string& loggable);

protected:
    bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;

private:
    // The list of apps: the cached one, or (refresh) the answer of a new
    // list transfer, waiting for it up to 30 s when `wait` is set.
    Json::Value getMoreApps(const Json::Value& request, bool refresh, bool wait);
    Json::Value whoAmI();
    bool login(const std::string& email, const std::string& password);
    void logout();
    void publish(const Json::Value& data);

    Json::Value m_apps;
};

}  // namespace GWX
}  // namespace NRV
