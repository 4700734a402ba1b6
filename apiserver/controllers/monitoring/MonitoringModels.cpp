#include "controllers/monitoring/MonitoringModels.h"

namespace NRV {
namespace GWX {

Alert::Alert() : Model(Builder("alert", "alert").resolveDefaults()) {}

bool Alert::doValidate() { return true; }

Eventlog::Eventlog() : Model(Builder("eventlog", "eventlog").resolveDefaults()) {}

bool Eventlog::doValidate() { return true; }

NotificationEventGroup::NotificationEventGroup()
    : Model(Builder("notificationEventGroup", "notificationEventGroup")
                .resolveDefaults()) {}

bool NotificationEventGroup::doValidate() { return true; }

SelfDiagnostic::SelfDiagnostic() : Model(Builder("selfDiagnostic", "selfDiagnostic").resolveDefaults()) {}

bool SelfDiagnostic::doValidate() { return true; }

Syslog::Syslog() : Model(Builder("syslog", "syslog").resolveDefaults()) {}

bool Syslog::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
