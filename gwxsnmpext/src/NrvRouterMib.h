#pragma once
// The router MIB: its modules' registrations in their fixed order, and the
// trap it sends for each alert event.
#include <vector>

#include "NrvMib.h"

namespace gwxsnmp {

class NrvRouterMib : public NrvMib {
public:
    ~NrvRouterMib() override {}
    // Registers the 24 modules in registration order; true.
    bool init() override;
    // Sends the notification of `event` (1 to 12) as an SNMPv2 trap.
    void onAlert(long event) override;
};

// A new router MIB whose init() has run, or null.
NrvRouterMib* InstantiateRouterMib();

// Notification identifier of an event: 1.3.6.1.4.1.59317.15.35.0.<event>.
static const unsigned NOTIFICATION_OID_LENGTH = 11;
static const long LAST_EVENT = 12;

struct RouterModule {
    const char* name;
    int group;
    void (*registerMib)();
};
// The modules in registration order.
const std::vector<RouterModule>& routerModules();

// One per module; each registers the module's objects with the agent.
void RegisterRouterSystemMib();
void RegisterRouterCapaMib();
void RegisterRouterNiMib();
void RegisterRouterRadioMib();
void RegisterRouterDnsMib();
void RegisterRouterDdnsMib();
void RegisterRouterDhcpSrvMib();
void RegisterRouterRadiusMib();
void RegisterRouterGreMib();
void RegisterRouterIpSecMib();
void RegisterRouterOpenVpnMib();
void RegisterRouterRemoteAccessMib();
void RegisterRouterRemoteAccessHttpMib();
void RegisterRouterSerialToIpMib();
void RegisterRouterRemoteLogMib();
void RegisterRouterFirewallMib();
void RegisterRouterSmtpMib();
void RegisterRouterSmsMib();
void RegisterRouterSntpMib();
void RegisterRouterRemoteManagementMib();
void RegisterRouterCellularMib();
void RegisterRouterWiFiClientMib();
void RegisterRouterWiFiApMib();
void RegisterRouterWanMgmtMib();

}  // namespace gwxsnmp
