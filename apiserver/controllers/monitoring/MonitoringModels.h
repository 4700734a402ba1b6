#pragma once
// PLACEHOLDERS of the monitoring and diagnostics settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the monitoring and diagnostics API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "alert", collection "alert".
class Alert : public Model {
public:
    Alert();
    bool doValidate() override;
};

// Model "eventlog", collection "eventlog".
class Eventlog : public Model {
public:
    Eventlog();
    bool doValidate() override;
};

// Model "notificationEventGroup", collection "notificationEventGroup".
class NotificationEventGroup : public Model {
public:
    NotificationEventGroup();
    bool doValidate() override;
};

// Model "selfDiagnostic", collection "selfDiagnostic".
class SelfDiagnostic : public Model {
public:
    SelfDiagnostic();
    bool doValidate() override;
};

// Model "syslog", collection "syslog".
class Syslog : public Model {
public:
    Syslog();
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
