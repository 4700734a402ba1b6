/*
 * Registers the router's MIB modules and turns alert events into SNMPv2 traps. routerModules holds
 * each module's name, group number and registration function, and init calls those functions once
 * each in list order. onAlert maps an event number from 1 to 12 onto the matching notification
 * identifier and sends it as the value of the trap's snmpTrapOID binding. InstantiateRouterMib
 * builds the MIB, runs init and hands the object to the caller, or returns null.
 */
#include "NrvRouterMib.h"

#include <syslog.h>

#include <cstring>
#include <memory>

#include "NrvAgent.h"
#include "NrvLog.h"
#include "NrvMibModule.h"

namespace gwxsnmp {

namespace {

// snmpTrapOID.0, the binding whose value names the notification a trap carries.
const oid SNMP_TRAP_OID[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// 1.3.6.1.4.1.59317.15.35.0.N for event N.
const oid NOTIFICATION_OIDS[LAST_EVENT][NOTIFICATION_OID_LENGTH] = {
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 1},  {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 2},
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 3},  {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 4},
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 5},  {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 6},
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 7},  {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 8},
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 9},  {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 10},
    {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 11}, {1, 3, 6, 1, 4, 1, 59317, 15, 35, 0, 12},
};

}  // namespace

const std::vector<RouterModule>& routerModules() {
    // Built once, on the first call. The list order, not the group number, is the registration
    // order: network interfaces (4) come before cellular radio (3), and remote access (13) comes
    // before its HTTP variant (12).
    static const std::vector<RouterModule> modules = {
        {"System", 1, RegisterRouterSystemMib},
        {"Capabilities", 2, RegisterRouterCapaMib},
        {"Network interfaces", 4, RegisterRouterNiMib},
        {"Cellular radio", 3, RegisterRouterRadioMib},
        {"DNS", 5, RegisterRouterDnsMib},
        {"Dynamic DNS", 6, RegisterRouterDdnsMib},
        {"DHCP server", 7, RegisterRouterDhcpSrvMib},
        {"RADIUS", 8, RegisterRouterRadiusMib},
        {"GRE tunnels", 9, RegisterRouterGreMib},
        {"IPsec tunnels", 10, RegisterRouterIpSecMib},
        {"OpenVPN tunnels", 11, RegisterRouterOpenVpnMib},
        {"Remote access", 13, RegisterRouterRemoteAccessMib},
        {"Remote access over HTTP", 12, RegisterRouterRemoteAccessHttpMib},
        {"Serial to IP", 14, RegisterRouterSerialToIpMib},
        {"Remote syslog", 15, RegisterRouterRemoteLogMib},
        {"Firewall", 16, RegisterRouterFirewallMib},
        {"SMTP", 17, RegisterRouterSmtpMib},
        {"SMS", 18, RegisterRouterSmsMib},
        {"SNTP", 19, RegisterRouterSntpMib},
        {"Remote management", 20, RegisterRouterRemoteManagementMib},
        {"Cellular link", 21, RegisterRouterCellularMib},
        {"Wi-Fi client", 22, RegisterRouterWiFiClientMib},
        {"Wi-Fi access point", 23, RegisterRouterWiFiApMib},
        {"WAN manager", 24, RegisterRouterWanMgmtMib},
    };
    return modules;
}

// The registration functions return nothing, so init cannot see a failure and always answers true.
bool NrvRouterMib::init() {
    for (const RouterModule& module : routerModules()) module.registerMib();
    return true;
}

void NrvRouterMib::onAlert(long event) {
    // Event N uses row N-1 of the table, so event 3 gives ...35.0.3; 0, negative events and events
    // above 12 are only logged.
    if (event < 1 || event > LAST_EVENT) {
        log(LOG_WARNING, "unhandled notification [%ld].\n", event);
        return;
    }
    oid notification[NOTIFICATION_OID_LENGTH];
    memcpy(notification, NOTIFICATION_OIDS[event - 1], sizeof notification);
    netsnmp_variable_list* bindings = nullptr;
    // The binding's value is the notification OID itself, passed as raw bytes with its size in
    // bytes, which is 11 oid elements.
    snmp_varlist_add_variable(&bindings, SNMP_TRAP_OID, OID_LENGTH(SNMP_TRAP_OID), ASN_OBJECT_ID,
                              reinterpret_cast<const u_char*>(notification), sizeof notification);
    send_v2trap(bindings);
    snmp_free_varbind(bindings);
}

// The unique_ptr deletes the object when init fails or a registration throws; release hands it
// over only on success, and any exception yields null.
NrvRouterMib* InstantiateRouterMib() {
    try {
        std::unique_ptr<NrvRouterMib> mib(new NrvRouterMib);
        if (!mib->init()) return nullptr;
        log(LOG_INFO, "router mibs instantiated successfully.\n");
        return mib.release();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace gwxsnmp
