#include "controllers/monitoring/MonitoringModels.h"

namespace NRV {
namespace GWX {

Alert::Alert() : UncheckedModel(Builder("alert", "alert").resolveDefaults()) {}

Eventlog::Eventlog() : UncheckedModel(Builder("eventlog", "eventlog").resolveDefaults()) {}

NotificationEventGroup::NotificationEventGroup()
    : UncheckedModel(Builder("notificationEventGroup", "notificationEventGroup")
                .resolveDefaults()) {}

SelfDiagnostic::SelfDiagnostic() : UncheckedModel(Builder("selfDiagnostic", "selfDiagnostic").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
