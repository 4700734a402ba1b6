#pragma once
// The system, accounts and services controllers. All but the users controller
// are PLACEHOLDERS: each serves its entry point with the default data
// operations over its model until its own work lands.
#include "controllers/system/CaCertificates.h"
#include "controllers/system/CustomRolesController.h"
#include "controllers/system/PermissionsController.h"
#include "controllers/system/SecureProtocols.h"
#include "controllers/system/ServerCertificate.h"
#include "controllers/system/UsersController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "autoReboot", model "autoReboot".
class AutoRebootController : public Controller {
public:
    AutoRebootController();
};

// Entry point "brand", model "brand".
class BrandController : public Controller {
public:
    BrandController();
};

// Entry point "callHome", model "callhome".
class CallHomeController : public Controller {
public:
    CallHomeController();
};

// Entry point "radius", model "radius".
class RadiusController : public Controller {
public:
    RadiusController();
};

// Entry point "remoteManagement", model "remoteManagement".
class RemoteManagementController : public Controller {
public:
    RemoteManagementController();
};

// Entry point "resetButton", model "resetButton".
class ResetButtonController : public Controller {
public:
    ResetButtonController();
};

// Entry point "saveAndRestore", model "saveAndRestore".
class SaveAndRestoreController : public Controller {
public:
    SaveAndRestoreController();
};

// Entry point "smtp", model "smtp".
class SmtpController : public Controller {
public:
    SmtpController();
};

// Entry point "snmp", model "snmp".
class SnmpController : public Controller {
public:
    SnmpController();
};

// Entry point "sntp", model "sntp".
class SntpController : public Controller {
public:
    SntpController();
};

// Entry point "system", model "system".
class SystemController : public Controller {
public:
    SystemController();
};

}  // namespace GWX
}  // namespace NRV
