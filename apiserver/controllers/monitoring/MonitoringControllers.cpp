#include "controllers/monitoring/MonitoringControllers.h"

namespace NRV {
namespace GWX {

AlertController::AlertController() : Controller(Builder("alert", "alert").build()) {}

EventlogController::EventlogController() : Controller(Builder("eventlog", "eventlog").build()) {}

NotificationEventGroupController::NotificationEventGroupController()
    : Controller(Builder("notificationEventGroup", "notificationEventGroup").build()) {}

SelfDiagnosticController::SelfDiagnosticController()
    : Controller(Builder("selfDiagnostic", "selfDiagnostic").build()) {}

StatusController::StatusController() : Controller(Builder("status", "status").build()) {}

}  // namespace GWX
}  // namespace NRV
