/*
 * Constructors of the monitoring placeholder models: each builds an UncheckedModel over its
 * collection with its defaults resolved, and adds no checks.
 */
#include "controllers/monitoring/MonitoringModels.h"

namespace NRV {
namespace GWX {

Alert::Alert() : UncheckedModel(Builder("alert", "alert").resolveDefaults()) {}

NotificationEventGroup::NotificationEventGroup()
    : UncheckedModel(Builder("notificationEventGroup", "notificationEventGroup")
                .resolveDefaults()) {}

Syslog::Syslog() : UncheckedModel(Builder("syslog", "syslog").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
