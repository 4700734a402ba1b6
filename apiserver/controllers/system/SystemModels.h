#pragma once
// PLACEHOLDERS of the system, accounts and services settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the system, accounts and services API.
#include "controllers/system/PasswordComplexityRules.h"
#include "controllers/system/SecureProtocols.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "autoReboot", collection "autoReboot".
class AutoReboot : public UncheckedModel {
public:
    AutoReboot();
};

// Model "brand", collection "brand".
class Brand : public UncheckedModel {
public:
    Brand();
};

// Model "callhome", collection "callHome".
class CallHome : public UncheckedModel {
public:
    CallHome();
};

// Model "radius", collection "radius".
class Radius : public UncheckedModel {
public:
    Radius();
};

// Model "remoteManagement", collection "remoteManagement".
class RemoteManagement : public UncheckedModel {
public:
    RemoteManagement();
};

// Model "resetButton", collection "resetButton".
class ResetButton : public UncheckedModel {
public:
    ResetButton();
};

// Model "saveAndRestore", collection "saveAndRestore".
class SaveAndRestore : public UncheckedModel {
public:
    SaveAndRestore();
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
