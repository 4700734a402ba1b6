#pragma once
// PLACEHOLDERS of the system, accounts and services settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the system, accounts and services API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "autoReboot", collection "autoReboot".
class AutoReboot : public Model {
public:
    AutoReboot();
    bool doValidate() override;
};

// Model "brand", collection "brand".
class Brand : public Model {
public:
    Brand();
    bool doValidate() override;
};

// Model "callhome", collection "callHome".
class CallHome : public Model {
public:
    CallHome();
    bool doValidate() override;
};

// Model "PasswordComplexityRules", collection "passwordComplexityRules".
class PasswordComplexityRules : public Model {
public:
    PasswordComplexityRules();
    bool doValidate() override;
};

// Model "radius", collection "radius".
class Radius : public Model {
public:
    Radius();
    bool doValidate() override;
};

// Model "remoteManagement", collection "remoteManagement".
class RemoteManagement : public Model {
public:
    RemoteManagement();
    bool doValidate() override;
};

// Model "resetButton", collection "resetButton".
class ResetButton : public Model {
public:
    ResetButton();
    bool doValidate() override;
};

// Model "saveAndRestore", collection "saveAndRestore".
class SaveAndRestore : public Model {
public:
    SaveAndRestore();
    bool doValidate() override;
};

// Model "secureProtocol", array collection "secureProtocols" by "name".
class SecureProtocol : public Model {
public:
    SecureProtocol();
    bool doValidate() override;
};

// Model "smtp", collection "smtp".
class Smtp : public Model {
public:
    Smtp();
    bool doValidate() override;
};

// Model "sntp", collection "sntp".
class Sntp : public Model {
public:
    Sntp();
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
