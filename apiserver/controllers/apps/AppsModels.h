#pragma once
// PLACEHOLDERS of the application management settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the application management API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "app", array collection "apps" by "_id".
class App : public UncheckedModel {
public:
    App();
};

// Model "appStore", collection "appStore".
class AppStore : public UncheckedModel {
public:
    AppStore();
};

// Model "customApp", collection "customApps".
class CustomApp : public UncheckedModel {
public:
    CustomApp();
};

// Model "customAppsConfig", collection "customAppsConfig".
class CustomAppsConfig : public UncheckedModel {
public:
    CustomAppsConfig();
    // The setting "backupOnInstall"; false unless it is the boolean true.
    bool isBackupOnInstall() const;
};

}  // namespace GWX
}  // namespace NRV
