#pragma once
// PLACEHOLDERS of the monitoring and diagnostics controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/monitoring/StatisticsController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "alert", model "alert".
class AlertController : public Controller {
public:
    AlertController();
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

// Entry point "notificationEventGroup", model "notificationEventGroup".
class NotificationEventGroupController : public Controller {
public:
    NotificationEventGroupController();
};

// Entry point "syslog", model "syslog".
class SyslogController : public Controller {
public:
    SyslogController();
};

}  // namespace GWX
}  // namespace NRV
