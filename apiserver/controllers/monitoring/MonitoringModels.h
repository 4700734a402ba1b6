#pragma once
// PLACEHOLDERS of the monitoring and diagnostics settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the monitoring and diagnostics API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "alert", collection "alert".
class Alert : public UncheckedModel {
public:
    Alert();
};

// Model "notificationEventGroup", collection "notificationEventGroup".
class NotificationEventGroup : public UncheckedModel {
public:
    NotificationEventGroup();
};

// Model "syslog", collection "syslog".
class Syslog : public UncheckedModel {
public:
    Syslog();
};

}  // namespace GWX
}  // namespace NRV
