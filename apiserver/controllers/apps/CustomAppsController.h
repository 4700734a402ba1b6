#pragma once
// Entry point "customApps": custom applications from the app store, managed
// through the board's app manager. Nothing about them is stored here; every
// GET asks the app manager, and install, start, stop and removal are handed
// to it in the background through nrv-exec-bg.
//
//   GET    customApps                  the apps and their status
//   POST   customApps/<id>/configs     install configurations {"ids": [...]}
//   POST   customApps/<id>/start       start the app
//   POST   customApps/<id>/stop        stop the app
//   POST   customApps                  install {"_id", "name", "version", "config_ids"?}
//   DELETE customApps/<id>             uninstall
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class CustomAppsController : public Controller {
public:
    CustomAppsController();
    ~CustomAppsController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The app-store host handed to the app manager: the URL lower-cased and
    // taken after its "://" (a URL without one is taken whole).
    static std::string appStoreHost(const std::string& appStoreUrl);
    // App ids are hexadecimal digits, at least one.
    static bool isValidAppId(const std::string& appId);

protected:
    bool isSupported(const std::string& path, const Json::Value& request) override;

    virtual bool isCustomAppsEnabled();
    virtual bool isBackupOnInstall();
    virtual bool installConfigs(const std::string& path, const Json::Value& data);
    virtual bool installApp(const std::string& path, const Json::Value& data);
    virtual bool startApp(const std::string& path);
    virtual bool stopApp(const std::string& path);

private:
    // The app id element that follows "customApps" in the path; "" with the
    // last error set when there is none.
    std::string getAppId(const std::string& path);
    // The app id of the path, checked; false (answered) when it is missing
    // or malformed.
    bool appIdFromPath(const std::string& path, std::string& appId);
    std::string getAppStoreIp();
    // Stores the last error and answers it; false.
    bool failWithLastError(const std::string& text, int32_t code);

    std::string m_lastError;
    int32_t m_lastErrorCode = 200;
};

}  // namespace GWX
}  // namespace NRV
