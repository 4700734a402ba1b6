/*
 * Guards edits of the custom apps settings. After the base preEdit passes, the stored settings are
 * compared with a copy that has the edit applied. The edit is refused when it would turn "allowed"
 * off once it is on, or change "enabled" while the busy marker file is readable.
 */
#include "controllers/apps/CustomAppsConfigController.h"

#include <unistd.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "controllers/apps/CustomAppKeys.h"
#include "controllers/apps/CustomAppsConfig.h"

namespace NRV {
namespace GWX {

const char* const CustomAppsConfigController::BUSY_MARKER = "/var/run/initd_customapps";

CustomAppsConfigController::CustomAppsConfigController()
    : Controller(Builder(CustomAppKeys::SETTINGS, CustomAppKeys::SETTINGS).build()) {}

CustomAppsConfigController::~CustomAppsConfigController() = default;

bool CustomAppsConfigController::preEdit(const std::string& path, const Json::Value& data,
                                         const Json::Value& request) {
    if (!Controller::preEdit(path, data, request)) return false;
    // The stored settings before the edit.
    const CustomAppsConfig current;
    // The settings as the edit would leave them; only compared, never saved.
    CustomAppsConfig proposed;
    proposed.applyUpdate(path, data);
    // For example, stored allowed true with data allowed false gives 400, while false to true, or
    // staying false, passes.
    if (current.isAllowed() && !proposed.isAllowed()) {
        NRV_LOG_ERROR("[CUSTOMAPPSCONF] You cannot disallow custom applications.");
        response.setError("You cannot disallow custom applications.", 400);
        return false;
    }
    // An edit that leaves "enabled" unchanged passes even while the marker exists; the marker path
    // goes through Paths::map before access is tried.
    if (proposed.isEnabled() != current.isEnabled() && access(Paths::map(BUSY_MARKER).c_str(), R_OK) == 0) {
        NRV_LOG_WARNING("[CUSTOMAPPSCONF] Operation has not finished yet. Try again later...");
        response.setError("Operation has not finished yet. Try later...", 400);
        return false;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
