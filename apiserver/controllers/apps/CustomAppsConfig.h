#pragma once
// The custom applications settings (collection "customAppsConfig"): whether
// custom applications are allowed on the device at all, whether they are
// enabled (may run; installs activate them) and whether the app manager keeps
// a backup of an application it replaces. All three are required booleans.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class CustomAppsConfig : public Model {
public:
    // Over the stored settings.
    CustomAppsConfig();
    ~CustomAppsConfig() override;

    // The switches; a missing or non-boolean member reads false.
    bool isAllowed() const;
    bool isEnabled() const;
    bool isBackupOnInstall() const;

protected:
    bool doValidate() override;

private:
    bool isSwitchOn(const char* key) const;
};

}  // namespace GWX
}  // namespace NRV
