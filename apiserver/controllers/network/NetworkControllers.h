#pragma once
// PLACEHOLDERS of the network configuration controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/network/Ddns.h"
#include "controllers/network/Dns.h"
#include "controllers/network/Lan.h"
#include "controllers/network/NIController.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "filters", model "filter".
class FiltersController : public Controller {
public:
    FiltersController();
};

// Entry point "firewall", model "firewall".
class FirewallController : public Controller {
public:
    FirewallController();
};

// Entry point "greTunnels", model "greTunnel".
class GreTunnelsController : public Controller {
public:
    GreTunnelsController();
};

// Entry point "ipPipes", model "ipPipe".
class IpPipesController : public Controller {
public:
    IpPipesController();
};

// Entry point "ipsecTunnels", model "ipsecTunnel".
class IpsecTunnelsController : public Controller {
public:
    IpsecTunnelsController();
};

// Entry point "lldp", model "lldp".
class LldpController : public Controller {
public:
    LldpController();
};

// Entry point "nat", model "nat".
class NatController : public Controller {
public:
    NatController();
};

// Entry point "ovpnTunnels", model "ovpnTunnel".
class OvpnTunnelsController : public Controller {
public:
    OvpnTunnelsController();
};

// Entry point "policy", model "policy".
class PolicyController : public Controller {
public:
    PolicyController();
};

// Entry point "remoteAccess", model "remoteAccess".
class RemoteAccessController : public Controller {
public:
    RemoteAccessController();
};

// Entry point "routes", model "route".
class RoutesController : public Controller {
public:
    RoutesController();
};

// Entry point "trustedIp", model "trustedIp".
class TrustedIpController : public Controller {
public:
    TrustedIpController();
};

}  // namespace GWX
}  // namespace NRV
