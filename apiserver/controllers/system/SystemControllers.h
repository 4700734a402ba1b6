#pragma once
// The system, accounts and services controllers. All but the users controller
// are PLACEHOLDERS: each serves its entry point with the default data
// operations over its model until its own work lands.
#include "controllers/system/SystemController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "autoReboot", model "autoReboot".
class AutoRebootController : public Controller {
public:
    AutoRebootController();
};

// Entry point "bootloader", no model.
class BootloaderController : public Controller {
public:
    BootloaderController();
};

// Entry point "brand", model "brand".
class BrandController : public Controller {
public:
    BrandController();
};

// Entry point "cacertificates", no model.
class CACertificateController : public Controller {
public:
    CACertificateController();
};

// Entry point "callHome", model "callhome".
class CallHomeController : public Controller {
public:
    CallHomeController();
};

// Entry point "certificate", no model.
class CertificateController : public Controller {
public:
    CertificateController();
};

// Entry point "customRoles", model "customRole".
class CustomRolesController : public Controller {
public:
    CustomRolesController();
};

// Entry point "passwordComplexityRules", model "PasswordComplexityRules".
class PasswordComplexityController : public Controller {
public:
    PasswordComplexityController();
};

// Entry point "permissions", no model.
class PermissionsController : public Controller {
public:
    PermissionsController();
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

// Entry point "secureProtocols", model "secureProtocol".
class SecureProtocolsController : public Controller {
public:
    SecureProtocolsController();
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

// Entry point "users", model "user": the local user accounts. Every change
// is mirrored into the system account files and saved to the configuration
// file at once, leaving the configuration's unsaved-changes flag as it was.
class UsersController : public Controller {
public:
    UsersController();

    // Adds a user, disabled and without a password: the name must be free
    // both in the collection and among the system accounts.
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
