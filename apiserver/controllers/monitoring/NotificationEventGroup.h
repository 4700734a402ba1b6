#pragma once
// The notification event groups: how the alert daemon reports whole classes
// of events (authentication, chassis, configuration, link, security, WAN).
// One object collection "notificationEventGroup" with its own recipient
// groups ("groups", checked as the alert settings' ones) and the event group
// records ("eventsGroups").
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class NotificationEventGroup : public Model {
public:
    // Over the stored collection.
    NotificationEventGroup();
    // Over the given data.
    explicit NotificationEventGroup(const Json::Value& data);
    ~NotificationEventGroup() override;

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
