#pragma once
// Entry point "notificationEventGroup": the notification event groups, one
// event group record (found by its "eventGroup") or one recipient group per
// PUT (see RecipientGroupController). Migration is the base's merge.
#include "controllers/monitoring/RecipientGroupController.h"

namespace NRV {
namespace GWX {

class NotificationEventGroupController : public RecipientGroupController {
public:
    NotificationEventGroupController();
    ~NotificationEventGroupController() override;
};

}  // namespace GWX
}  // namespace NRV
