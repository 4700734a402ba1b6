/*
 * Constructors of the monitoring placeholder controllers: each passes Controller the Builder for
 * its entry point, naming the model second where one exists, and adds nothing of its own.
 */
#include "controllers/monitoring/MonitoringControllers.h"

namespace NRV {
namespace GWX {

AlertController::AlertController() : Controller(Builder("alert", "alert").build()) {}

HelpController::HelpController() : Controller(Builder("help").build()) {}

LogController::LogController() : Controller(Builder("log").build()) {}

NotificationEventGroupController::NotificationEventGroupController()
    : Controller(Builder("notificationEventGroup", "notificationEventGroup").build()) {}

SyslogController::SyslogController() : Controller(Builder("syslog", "syslog").build()) {}

}  // namespace GWX
}  // namespace NRV
