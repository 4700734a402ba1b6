#pragma once
// PLACEHOLDERS of the network configuration settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the network configuration API.
#include <string>

#include "controllers/network/Ddns.h"
#include "controllers/network/Dns.h"
#include "controllers/network/Lan.h"
#include "controllers/network/NetworkInterfaces.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "filter", array collection "filters" by "name".
class Filter : public UncheckedModel {
public:
    Filter();
};

// Model "firewall", collection "firewall".
class Firewall : public UncheckedModel {
public:
    Firewall();
};

// Model "greTunnel", array collection "greTunnels" by "name".
class GreTunnel : public UncheckedModel {
public:
    GreTunnel();
};

// Model "ipPipe", array collection "ipPipes" by "name".
class IpPipe : public UncheckedModel {
public:
    IpPipe();
};

// Model "ipsecTunnel", array collection "ipsecTunnels" by "name".
class IpsecTunnel : public UncheckedModel {
public:
    IpsecTunnel();
};

// Model "lldp", collection "lldp".
class Lldp : public UncheckedModel {
public:
    Lldp();
};

// Model "nat", array collection "nat" by "guid".
class Nat : public UncheckedModel {
public:
    Nat();
};

// Model "ovpnTunnel", array collection "ovpnTunnels" by "name".
class OvpnTunnel : public UncheckedModel {
public:
    OvpnTunnel();
};

// Model "policy", collection "policy".
class Policy : public UncheckedModel {
public:
    Policy();
};

// Model "route", array collection "routes" by "name".
class Route : public UncheckedModel {
public:
    Route();
};

// Model "trustedIp", collection "trustedIp".
class TrustedIp : public UncheckedModel {
public:
    TrustedIp();
};

}  // namespace GWX
}  // namespace NRV
