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

// Entry point "notificationEventGroup", model "notificationEventGroup".
class NotificationEventGroupController : public Controller {
public:
    NotificationEventGroupController();
};

}  // namespace GWX
}  // namespace NRV
