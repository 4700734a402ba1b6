#pragma once
// PLACEHOLDERS of the application management controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "appStore", model "appStore".
class AppStoreController : public Controller {
public:
    AppStoreController();
};

// Entry point "apps", model "app".
class AppsController : public Controller {
public:
    AppsController();
};

// Entry point "customApps", model "customApp".
class CustomAppsController : public Controller {
public:
    CustomAppsController();
};

// Entry point "customAppsConfig", model "customAppsConfig".
class CustomAppsConfigController : public Controller {
public:
    CustomAppsConfigController();
};

}  // namespace GWX
}  // namespace NRV
