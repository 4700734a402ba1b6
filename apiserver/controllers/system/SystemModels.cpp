/*
 * Constructs the settings models that need no checks of their own. Each hands a Builder with its
 * model name and collection to UncheckedModel, and resolveDefaults ends the chain. Brand also
 * names the member that identifies each entry of its arrays.
 */
#include "controllers/system/SystemModels.h"

namespace NRV {
namespace GWX {

AutoReboot::AutoReboot() : UncheckedModel(Builder("autoReboot", "autoReboot").resolveDefaults()) {}

// Entries of "phoneNumbers" are identified by "number" and entries of "links" by "url". Both
// setArrayKey calls come before resolveDefaults.
Brand::Brand()
    : UncheckedModel(Builder("brand", "brand")
                .setArrayKey("phoneNumbers", "number")
                .setArrayKey("links", "url")
                .resolveDefaults()) {}

// Model name "callhome" and collection "callHome", the reverse of the casing that the CallHome
// controller uses.
CallHome::CallHome() : UncheckedModel(Builder("callhome", "callHome").resolveDefaults()) {}

Radius::Radius() : UncheckedModel(Builder("radius", "radius").resolveDefaults()) {}

RemoteManagement::RemoteManagement() : UncheckedModel(Builder("remoteManagement", "remoteManagement").resolveDefaults()) {}

ResetButton::ResetButton() : UncheckedModel(Builder("resetButton", "resetButton").resolveDefaults()) {}

SaveAndRestore::SaveAndRestore() : UncheckedModel(Builder("saveAndRestore", "saveAndRestore").resolveDefaults()) {}

Smtp::Smtp() : UncheckedModel(Builder("smtp", "smtp").resolveDefaults()) {}

Sntp::Sntp() : UncheckedModel(Builder("sntp", "sntp").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
