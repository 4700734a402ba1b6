#include "controllers/system/SystemControllers.h"

namespace NRV {
namespace GWX {

AutoRebootController::AutoRebootController() : Controller(Builder("autoReboot", "autoReboot").build()) {}

BootloaderController::BootloaderController() : Controller(Builder("bootloader").build()) {}

BrandController::BrandController() : Controller(Builder("brand", "brand").build()) {}

CACertificateController::CACertificateController() : Controller(Builder("cacertificates").build()) {}

CallHomeController::CallHomeController() : Controller(Builder("callHome", "callhome").build()) {}

CertificateController::CertificateController() : Controller(Builder("certificate").build()) {}

CustomRolesController::CustomRolesController() : Controller(Builder("customRoles", "customRole").build()) {}

PasswordComplexityController::PasswordComplexityController()
    : Controller(Builder("passwordComplexityRules", "PasswordComplexityRules").build()) {}

PermissionsController::PermissionsController() : Controller(Builder("permissions").build()) {}

RadiusController::RadiusController() : Controller(Builder("radius", "radius").build()) {}

RemoteManagementController::RemoteManagementController()
    : Controller(Builder("remoteManagement", "remoteManagement").build()) {}

ResetButtonController::ResetButtonController() : Controller(Builder("resetButton", "resetButton").build()) {}

SaveAndRestoreController::SaveAndRestoreController()
    : Controller(Builder("saveAndRestore", "saveAndRestore").build()) {}

SecureProtocolsController::SecureProtocolsController()
    : Controller(Builder("secureProtocols", "secureProtocol").build()) {}

SmtpController::SmtpController() : Controller(Builder("smtp", "smtp").build()) {}

SnmpController::SnmpController() : Controller(Builder("snmp", "snmp").build()) {}

SntpController::SntpController() : Controller(Builder("sntp", "sntp").build()) {}

UsersController::UsersController() : Controller(Builder("users", "user").build()) {}

}  // namespace GWX
}  // namespace NRV
