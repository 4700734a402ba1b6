/*
 * Builds four settings models from their model and collection names, each with its defaults
 * resolved; only the app model is an array keyed by "_id", admits "options", "init" and "local",
 * and is not strict.
 */
#include "controllers/apps/AppsModels.h"

namespace NRV {
namespace GWX {

App::App()
    : UncheckedModel(Builder("app", "apps")
                .setArrayCollection("_id")
                .allowKey("options")
                .allowKey("init")
                .allowKey("local")
                .setStrict(false)
                .resolveDefaults()) {}

AppStore::AppStore() : UncheckedModel(Builder("appStore", "appStore").resolveDefaults()) {}

CustomApp::CustomApp() : UncheckedModel(Builder("customApp", "customApps").resolveDefaults()) {}

CustomAppsConfig::CustomAppsConfig() : UncheckedModel(Builder("customAppsConfig", "customAppsConfig").resolveDefaults()) {}

bool CustomAppsConfig::isBackupOnInstall() const {
    // The setting reads as false when the settings are not an object; the end pointer is the
    // literal plus its 15 characters, so the lookup covers the whole key.
    const Json::Value* backup = isObject() ? find("backupOnInstall", "backupOnInstall" + 15) : nullptr;
    return backup != nullptr && backup->isBool() && backup->asBool();
}

}  // namespace GWX
}  // namespace NRV
