#pragma once
// The system, accounts and services controllers. Those declared here are
// PLACEHOLDERS: each serves its entry point with the default data
// operations over its model until its own work lands.
#include "controllers/system/Branding.h"
#include "controllers/system/CustomRolesController.h"
#include "controllers/system/MaintenanceSettings.h"
#include "controllers/system/PermissionsController.h"
#include "controllers/system/RadiusController.h"
#include "controllers/system/SmtpController.h"
#include "controllers/system/SnmpController.h"
#include "controllers/system/SntpController.h"
#include "controllers/system/SystemController.h"
#include "controllers/system/UsersController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "cacertificates", no model.
class CACertificateController : public Controller {
public:
    CACertificateController();
};

// Entry point "certificate", no model.
class CertificateController : public Controller {
public:
    CertificateController();
};

// Entry point "secureProtocols", model "secureProtocol".
class SecureProtocolsController : public Controller {
public:
    SecureProtocolsController();
};

}  // namespace GWX
}  // namespace NRV
