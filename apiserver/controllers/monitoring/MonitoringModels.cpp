#include "controllers/monitoring/MonitoringModels.h"

namespace NRV {
namespace GWX {

Eventlog::Eventlog() : UncheckedModel(Builder("eventlog", "eventlog").resolveDefaults()) {}

SelfDiagnostic::SelfDiagnostic() : UncheckedModel(Builder("selfDiagnostic", "selfDiagnostic").resolveDefaults()) {}

Syslog::Syslog() : UncheckedModel(Builder("syslog", "syslog").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
