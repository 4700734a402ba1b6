#include "controllers/system/SystemControllers.h"

namespace NRV {
namespace GWX {

AutoRebootController::AutoRebootController() : Controller(Builder("autoReboot", "autoReboot").build()) {}

BrandController::BrandController() : Controller(Builder("brand", "brand").build()) {}

CACertificateController::CACertificateController() : Controller(Builder("cacertificates").build()) {}

CallHomeController::CallHomeController() : Controller(Builder("callHome", "callhome").build()) {}

CertificateController::CertificateController() : Controller(Builder("certificate").build()) {}

RadiusController::RadiusController() : Controller(Builder("radius", "radius").build()) {}

RemoteManagementController::RemoteManagementController()
    : Controller(Builder("remoteManagement", "remoteManagement").build()) {}

ResetButtonController::ResetButtonController() : Controller(Builder("resetButton", "resetButton").build()) {}

SaveAndRestoreController::SaveAndRestoreController()
    : Controller(Builder("saveAndRestore", "saveAndRestore").build()) {}

SecureProtocolsController::SecureProtocolsController()
    : Controller(Builder("secureProtocols", "secureProtocol").build()) {}

SmtpController::SmtpController() : Controller(Builder("smtp", "smtp").build()) {}

SntpController::SntpController() : Controller(Builder("sntp", "sntp").build()) {}

SystemController::SystemController() : Controller(Builder("system", "system").build()) {}

}  // namespace GWX
}  // namespace NRV
