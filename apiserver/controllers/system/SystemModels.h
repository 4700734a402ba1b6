#pragma once
// PLACEHOLDERS of the system, accounts and services settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the system, accounts and services API.
#include "controllers/system/Branding.h"
#include "controllers/system/MaintenanceSettings.h"
#include "controllers/system/PasswordComplexityRules.h"
#include "controllers/system/Radius.h"
#include "controllers/system/Smtp.h"
#include "controllers/system/Sntp.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "secureProtocol", array collection "secureProtocols" by "name".
class SecureProtocol : public UncheckedModel {
public:
    SecureProtocol();
};

}  // namespace GWX
}  // namespace NRV
