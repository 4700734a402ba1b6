/*
 * Reads and checks the custom apps settings. Each switch reader goes through isSwitchOn, which
 * looks up its key only when the settings are an object and counts nothing but the boolean true as
 * on.
 */
#include "controllers/apps/CustomAppsConfig.h"

#include "controllers/apps/CustomAppKeys.h"

namespace NRV {
namespace GWX {

CustomAppsConfig::CustomAppsConfig()
    : Model(Builder(CustomAppKeys::SETTINGS, CustomAppKeys::SETTINGS).resolveDefaults()) {}

CustomAppsConfig::~CustomAppsConfig() = default;

bool CustomAppsConfig::isAllowed() const { return isSwitchOn(CustomAppKeys::ALLOWED); }

bool CustomAppsConfig::isEnabled() const { return isSwitchOn(CustomAppKeys::ENABLED); }

bool CustomAppsConfig::isBackupOnInstall() const { return isSwitchOn(CustomAppKeys::BACKUP_ON_INSTALL); }

bool CustomAppsConfig::isSwitchOn(const char* key) const {
    if (!isObject()) return false;
    const Json::Value& value = (*this)[key];
    return value.isBool() && value.asBool();
}

bool CustomAppsConfig::doValidate() {
    // The three members are checked in order, and && stops at the first one that fails, so the
    // later ones are not checked.
    return validateBool(CustomAppKeys::ALLOWED) && validateBool(CustomAppKeys::ENABLED) &&
           validateBool(CustomAppKeys::BACKUP_ON_INSTALL);
}

}  // namespace GWX
}  // namespace NRV
