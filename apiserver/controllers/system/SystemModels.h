#pragma once
// PLACEHOLDERS of the system, accounts and services settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the system, accounts and services API.
#include "controllers/system/Branding.h"
#include "controllers/system/MaintenanceSettings.h"
#include "controllers/system/PasswordComplexityRules.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "radius", collection "radius".
class Radius : public UncheckedModel {
public:
    Radius();
};

// Model "secureProtocol", array collection "secureProtocols" by "name".
class SecureProtocol : public UncheckedModel {
public:
    SecureProtocol();
};

// Model "smtp", collection "smtp".
class Smtp : public UncheckedModel {
public:
    Smtp();
};

// Model "sntp", collection "sntp".
class Sntp : public UncheckedModel {
public:
    Sntp();
};

}  // namespace GWX
}  // namespace NRV
