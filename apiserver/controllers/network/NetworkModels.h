#pragma once
// PLACEHOLDERS of the network configuration settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the network configuration API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "ddns", collection "ddns".
class Ddns : public Model {
public:
    Ddns();
    bool doValidate() override;
};

// Model "dhcp", collection "dhcp".
class Dhcp : public Model {
public:
    Dhcp();
    bool doValidate() override;
};

// Model "dns", collection "dns".
class Dns : public Model {
public:
    Dns();
    bool doValidate() override;
};

// Model "filter", array collection "filters" by "name".
class Filter : public Model {
public:
    Filter();
    bool doValidate() override;
};

// Model "firewall", collection "firewall".
class Firewall : public Model {
public:
    Firewall();
    bool doValidate() override;
};

// Model "greTunnel", array collection "greTunnels" by "name".
class GreTunnel : public Model {
public:
    GreTunnel();
    bool doValidate() override;
};

// Model "ipPipe", array collection "ipPipes" by "name".
class IpPipe : public Model {
public:
    IpPipe();
    bool doValidate() override;
};

// Model "ipsecTunnel", array collection "ipsecTunnels" by "name".
class IpsecTunnel : public Model {
public:
    IpsecTunnel();
    bool doValidate() override;
};

// Model "lan", collection "lan".
class Lan : public Model {
public:
    Lan();
    bool doValidate() override;
};

// Model "lldp", collection "lldp".
class Lldp : public Model {
public:
    Lldp();
    bool doValidate() override;
};

// Model "nat", array collection "nat" by "guid".
class Nat : public Model {
public:
    Nat();
    bool doValidate() override;
};

// Model "ni", collection "ni".
class NI : public Model {
public:
    NI();
    bool doValidate() override;
};

// Model "ovpnTunnel", array collection "ovpnTunnels" by "name".
class OvpnTunnel : public Model {
public:
    OvpnTunnel();
    bool doValidate() override;
};

// Model "policy", collection "policy".
class Policy : public Model {
public:
    Policy();
    bool doValidate() override;
};

// Model "route", array collection "routes" by "name".
class Route : public Model {
public:
    Route();
    bool doValidate() override;
};

// Model "trustedIp", collection "trustedIp".
class TrustedIp : public Model {
public:
    TrustedIp();
    bool doValidate() override;
};

// Model "waninfo", collection "waninfo".
class WanInfo : public Model {
public:
    WanInfo();
    bool doValidate() override;
};

// Model "wanmngr", collection "wanmngr".
class WanManager : public Model {
public:
    WanManager();
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
