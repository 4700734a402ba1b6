#include "controllers/system/SystemModels.h"

namespace NRV {
namespace GWX {

AutoReboot::AutoReboot() : Model(Builder("autoReboot", "autoReboot").resolveDefaults()) {}

bool AutoReboot::doValidate() { return true; }

Brand::Brand()
    : Model(Builder("brand", "brand")
                .setArrayKey("phoneNumbers", "number")
                .setArrayKey("links", "url")
                .resolveDefaults()) {}

bool Brand::doValidate() { return true; }

CallHome::CallHome() : Model(Builder("callhome", "callHome").resolveDefaults()) {}

bool CallHome::doValidate() { return true; }

PasswordComplexityRules::PasswordComplexityRules()
    : Model(Builder("PasswordComplexityRules", "passwordComplexityRules")
                .resolveDefaults()) {}

bool PasswordComplexityRules::doValidate() { return true; }

Radius::Radius() : Model(Builder("radius", "radius").resolveDefaults()) {}

bool Radius::doValidate() { return true; }

RemoteManagement::RemoteManagement() : Model(Builder("remoteManagement", "remoteManagement").resolveDefaults()) {}

bool RemoteManagement::doValidate() { return true; }

ResetButton::ResetButton() : Model(Builder("resetButton", "resetButton").resolveDefaults()) {}

bool ResetButton::doValidate() { return true; }

SaveAndRestore::SaveAndRestore() : Model(Builder("saveAndRestore", "saveAndRestore").resolveDefaults()) {}

bool SaveAndRestore::doValidate() { return true; }

SecureProtocol::SecureProtocol()
    : Model(Builder("secureProtocol", "secureProtocols")
                .setArrayCollection("name")
                .resolveDefaults()) {}

bool SecureProtocol::doValidate() { return true; }

Smtp::Smtp() : Model(Builder("smtp", "smtp").resolveDefaults()) {}

bool Smtp::doValidate() { return true; }

Sntp::Sntp() : Model(Builder("sntp", "sntp").resolveDefaults()) {}

bool Sntp::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
