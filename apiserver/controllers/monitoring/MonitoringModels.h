#pragma once
// PLACEHOLDERS of the monitoring and diagnostics settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the monitoring and diagnostics API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "eventlog", collection "eventlog".
class Eventlog : public UncheckedModel {
public:
    Eventlog();
};

// Model "selfDiagnostic", collection "selfDiagnostic".
class SelfDiagnostic : public UncheckedModel {
public:
    SelfDiagnostic();
};

// Model "syslog", collection "syslog".
class Syslog : public UncheckedModel {
public:
    Syslog();
};

}  // namespace GWX
}  // namespace NRV
