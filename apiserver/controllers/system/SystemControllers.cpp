/*
 * Defines the constructors of the placeholder controllers declared alongside. Each hands a Builder
 * with its entry point and model name to the base Controller and adds no behaviour of its own, so
 * its requests are served by the base class's default data operations over that model.
 */
#include "controllers/system/SystemControllers.h"

namespace NRV {
namespace GWX {

AutoRebootController::AutoRebootController() : Controller(Builder("autoReboot", "autoReboot").build()) {}

BrandController::BrandController() : Controller(Builder("brand", "brand").build()) {}

// The entry point keeps the capital H, while the model name passed is "callhome", the first name
// the CallHome model is built with.
CallHomeController::CallHomeController() : Controller(Builder("callHome", "callhome").build()) {}

RadiusController::RadiusController() : Controller(Builder("radius", "radius").build()) {}

RemoteManagementController::RemoteManagementController()
    : Controller(Builder("remoteManagement", "remoteManagement").build()) {}

ResetButtonController::ResetButtonController() : Controller(Builder("resetButton", "resetButton").build()) {}

SaveAndRestoreController::SaveAndRestoreController()
    : Controller(Builder("saveAndRestore", "saveAndRestore").build()) {}

SmtpController::SmtpController() : Controller(Builder("smtp", "smtp").build()) {}

SnmpController::SnmpController() : Controller(Builder("snmp", "snmp").build()) {}

SntpController::SntpController() : Controller(Builder("sntp", "sntp").build()) {}

SystemController::SystemController() : Controller(Builder("system", "system").build()) {}

}  // namespace GWX
}  // namespace NRV
