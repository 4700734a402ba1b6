/*
 * Sets up the notification event group controller: its records live in "eventsGroups", and an edit
 * finds each one by its "eventGroup" member.
 */
#include "controllers/monitoring/NotificationEventGroupController.h"

namespace NRV {
namespace GWX {

NotificationEventGroupController::NotificationEventGroupController()
    : RecipientGroupController(Builder("notificationEventGroup", "notificationEventGroup").build(), "eventsGroups",
                               "eventGroup") {}

NotificationEventGroupController::~NotificationEventGroupController() = default;

}  // namespace GWX
}  // namespace NRV
