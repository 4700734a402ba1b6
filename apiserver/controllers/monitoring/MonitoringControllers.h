#pragma once
// PLACEHOLDERS of the monitoring and diagnostics controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/monitoring/StatisticsController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "eventlog", model "eventlog".
class EventlogController : public Controller {
public:
    EventlogController();
};

// Entry point "help", no model.
class HelpController : public Controller {
public:
    HelpController();
};

// Entry point "log", no model.
class LogController : public Controller {
public:
    LogController();
};

// Entry point "selfDiagnostic", model "selfDiagnostic".
class SelfDiagnosticController : public Controller {
public:
    SelfDiagnosticController();
};

// Entry point "status", model "status".
class StatusController : public Controller {
public:
    StatusController();
};

// Entry point "syslog", model "syslog".
class SyslogController : public Controller {
public:
    SyslogController();
};

}  // namespace GWX
}  // namespace NRV
