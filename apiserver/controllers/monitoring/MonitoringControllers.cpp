#include "controllers/monitoring/MonitoringControllers.h"

namespace NRV {
namespace GWX {

EventlogController::EventlogController() : Controller(Builder("eventlog", "eventlog").build()) {}

HelpController::HelpController() : Controller(Builder("help").build()) {}

LogController::LogController() : Controller(Builder("log").build()) {}

SelfDiagnosticController::SelfDiagnosticController()
    : Controller(Builder("selfDiagnostic", "selfDiagnostic").build()) {}

StatusController::StatusController() : Controller(Builder("status", "status").build()) {}

SyslogController::SyslogController() : Controller(Builder("syslog", "syslog").build()) {}

}  // namespace GWX
}  // namespace NRV
