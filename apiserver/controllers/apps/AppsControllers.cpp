/*
 * Constructs four controllers on fixed entry point and model names: the app and app store
 * controllers pass the names straight to Controller with false, and the custom app controllers
 * build them through a Builder.
 */
#include "controllers/apps/AppsControllers.h"

namespace NRV {
namespace GWX {

AppStoreController::AppStoreController() : Controller("appStore", "appStore", false) {}

AppsController::AppsController() : Controller("apps", "app", false) {}

CustomAppsController::CustomAppsController() : Controller(Builder("customApps", "customApp").build()) {}

CustomAppsConfigController::CustomAppsConfigController()
    : Controller(Builder("customAppsConfig", "customAppsConfig").build()) {}

}  // namespace GWX
}  // namespace NRV
