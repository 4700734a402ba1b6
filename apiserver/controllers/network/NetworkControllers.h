#pragma once
// PLACEHOLDERS of the network configuration controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "ddns", model "ddns".
class DdnsController : public Controller {
public:
    DdnsController();
};

// Entry point "dns", model "dns".
class DnsController : public Controller {
public:
    DnsController();
};

// Entry point "lan", model "lan".
class LanController : public Controller {
public:
    LanController();
};

// Entry point "waninfo", model "waninfo".
class WanInfoController : public Controller {
public:
    WanInfoController();
};

// Entry point "wanmngr", model "wanmngr".
class WanManagerController : public Controller {
public:
    WanManagerController();
};

}  // namespace GWX
}  // namespace NRV
