#include "controllers/monitoring/MonitoringControllers.h"

namespace NRV {
namespace GWX {

AlertController::AlertController() : Controller(Builder("alert", "alert").build()) {}

NotificationEventGroupController::NotificationEventGroupController()
    : Controller(Builder("notificationEventGroup", "notificationEventGroup").build()) {}

}  // namespace GWX
}  // namespace NRV
