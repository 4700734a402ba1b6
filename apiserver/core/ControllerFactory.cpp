/*
 * Builds a controller on demand from its entry-point name. The constructor fills m_creators once,
 * giving each name a member-function pointer to a make<T> instance that allocates a fresh T.
 * create looks the name up and calls that pointer on this factory. instance gives the shared
 * factory, but the public constructor also lets code build its own factory with the same table. No
 * state is kept for a created controller, so each call to create returns a new, independent object
 * or null.
 */
#include "core/ControllerFactory.h"


#include <nrv/Logger.h>

#include "controllers/apps/AppStoreController.h"
#include "controllers/apps/AppsController.h"
#include "controllers/apps/CustomAppsConfigController.h"
#include "controllers/apps/CustomAppsController.h"
#include "controllers/apps/DockerController.h"
#include "controllers/apps/MqttBrokerController.h"
#include "controllers/apps/NodeRedController.h"
#include "controllers/apps/PackagesController.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/lora/LoraControllers.h"
#include "controllers/lora/ScadaController.h"
#include "controllers/monitoring/AlertController.h"
#include "controllers/monitoring/EventlogController.h"
#include "controllers/monitoring/HelpController.h"
#include "controllers/monitoring/LogController.h"
#include "controllers/monitoring/NotificationEventGroupController.h"
#include "controllers/monitoring/SelfDiagnostic.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/monitoring/Status.h"
#include "controllers/monitoring/SyslogController.h"
#include "controllers/network/Ddns.h"
#include "controllers/network/DhcpController.h"
#include "controllers/network/Dns.h"
#include "controllers/network/FiltersController.h"
#include "controllers/network/Firewall.h"
#include "controllers/network/GreTunnelsController.h"
#include "controllers/network/IpPipe.h"
#include "controllers/network/IpsecTunnelsController.h"
#include "controllers/network/Lan.h"
#include "controllers/network/Lldp.h"
#include "controllers/network/NIController.h"
#include "controllers/network/NatController.h"
#include "controllers/network/OvpnTunnelsController.h"
#include "controllers/network/Policy.h"
#include "controllers/network/PreMigrationController.h"
#include "controllers/network/RemoteAccessController.h"
#include "controllers/network/Routes.h"
#include "controllers/network/TrustedIpController.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "controllers/radio/AutoDialout.h"
#include "controllers/radio/BackOffTimersController.h"
#include "controllers/radio/Battery.h"
#include "controllers/radio/BluetoothController.h"
#include "controllers/radio/BluetoothLowEnergyController.h"
#include "controllers/radio/BtCommandController.h"
#include "controllers/radio/BtDevicesController.h"
#include "controllers/radio/CellTimeSync.h"
#include "controllers/radio/GpsController.h"
#include "controllers/radio/PppController.h"
#include "controllers/radio/SerialController.h"
#include "controllers/radio/SerialModemPassthrough.h"
#include "controllers/radio/SmsController.h"
#include "controllers/radio/WifiController.h"
#include "controllers/system/BootloaderController.h"
#include "controllers/system/PasswordComplexityController.h"
#include "controllers/system/SystemControllers.h"
#include "nrv/FirstUse.h"
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

// The lambda is what builds the factory, and makeOnFirstUse decides when it runs. The constructor
// has finished filling the map before any caller of instance gets the reference.
ControllerFactory& ControllerFactory::instance() {
    return makeOnFirstUse<ControllerFactory>([] { return new ControllerFactory(); });
}

// Every line binds one entry-point name to a make<T> instantiation, so a new controller needs its
// header included above and one line here. operator[] assigns, so a repeated key would silently
// replace the earlier creator instead of failing. Callers must spell the key exactly; the class
// name does not matter: "wanmngr" creates WanManagerController, while "Wanmngr" creates nothing.
ControllerFactory::ControllerFactory() {
    m_creators["alert"] = &ControllerFactory::make<AlertController>;
    m_creators["appStore"] = &ControllerFactory::make<AppStoreController>;
    m_creators["apps"] = &ControllerFactory::make<AppsController>;
    m_creators["autoDialout"] = &ControllerFactory::make<AutoDialoutController>;
    m_creators["autoReboot"] = &ControllerFactory::make<AutoRebootController>;
    m_creators["backOffTimers"] = &ControllerFactory::make<BackOffTimersController>;
    m_creators["battery"] = &ControllerFactory::make<BatteryController>;
    m_creators["bluetooth"] = &ControllerFactory::make<BluetoothController>;
    m_creators["bluetoothLowEnergy"] = &ControllerFactory::make<BluetoothLowEnergyController>;
    m_creators["bootloader"] = &ControllerFactory::make<BootloaderController>;
    m_creators["brand"] = &ControllerFactory::make<BrandController>;
    m_creators["btCommand"] = &ControllerFactory::make<BtCommandController>;
    m_creators["btDevices"] = &ControllerFactory::make<BtDevicesController>;
    m_creators["cacertificates"] = &ControllerFactory::make<CACertificateController>;
    m_creators["callHome"] = &ControllerFactory::make<CallHomeController>;
    m_creators["cellTimeSync"] = &ControllerFactory::make<CellTimeSyncController>;
    m_creators["certificate"] = &ControllerFactory::make<CertificateController>;
    m_creators["command"] = &ControllerFactory::make<CommandController>;
    m_creators["customApps"] = &ControllerFactory::make<CustomAppsController>;
    m_creators["customAppsConfig"] = &ControllerFactory::make<CustomAppsConfigController>;
    m_creators["customRoles"] = &ControllerFactory::make<CustomRolesController>;
    m_creators["ddns"] = &ControllerFactory::make<DdnsController>;
    m_creators["dhcp"] = &ControllerFactory::make<DhcpController>;
    m_creators["dns"] = &ControllerFactory::make<DnsController>;
    m_creators["docker"] = &ControllerFactory::make<DockerController>;
    m_creators["eventlog"] = &ControllerFactory::make<EventlogController>;
    m_creators["filters"] = &ControllerFactory::make<FiltersController>;
    m_creators["firewall"] = &ControllerFactory::make<FirewallController>;
    m_creators["gps"] = &ControllerFactory::make<GpsController>;
    m_creators["greTunnels"] = &ControllerFactory::make<GreTunnelsController>;
    m_creators["help"] = &ControllerFactory::make<HelpController>;
    // The key is plural while the class comes from IpPipe.h; create matches only the key.
    m_creators["ipPipes"] = &ControllerFactory::make<IpPipesController>;
    m_creators["ipsecTunnels"] = &ControllerFactory::make<IpsecTunnelsController>;
    m_creators["lan"] = &ControllerFactory::make<LanController>;
    m_creators["lldp"] = &ControllerFactory::make<LldpController>;
    m_creators["log"] = &ControllerFactory::make<LogController>;
    m_creators["lora"] = &ControllerFactory::make<LoraController>;
    m_creators["loraNetwork"] = &ControllerFactory::make<LoraNetworkController>;
    m_creators["mqttBroker"] = &ControllerFactory::make<MqttBrokerController>;
    m_creators["nat"] = &ControllerFactory::make<NatController>;
    m_creators["ni"] = &ControllerFactory::make<NIController>;
    m_creators["nodeRed"] = &ControllerFactory::make<NodeRedController>;
    m_creators["notificationEventGroup"] = &ControllerFactory::make<NotificationEventGroupController>;
    m_creators["ovpnTunnels"] = &ControllerFactory::make<OvpnTunnelsController>;
    m_creators["packages"] = &ControllerFactory::make<PackagesController>;
    // The key has a "Rules" suffix that the class name lacks. Renaming either one compiles, but a
    // changed key must also be changed in the manifest.
    m_creators["passwordComplexityRules"] = &ControllerFactory::make<PasswordComplexityController>;
    m_creators["permissions"] = &ControllerFactory::make<PermissionsController>;
    m_creators["policy"] = &ControllerFactory::make<PolicyController>;
    m_creators["ppp"] = &ControllerFactory::make<PppController>;
    m_creators["preMigration"] = &ControllerFactory::make<PreMigrationController>;
    m_creators["radius"] = &ControllerFactory::make<RadiusController>;
    m_creators["remoteAccess"] = &ControllerFactory::make<RemoteAccessController>;
    m_creators["remoteManagement"] = &ControllerFactory::make<RemoteManagementController>;
    m_creators["resetButton"] = &ControllerFactory::make<ResetButtonController>;
    m_creators["routes"] = &ControllerFactory::make<RoutesController>;
    m_creators["saveAndRestore"] = &ControllerFactory::make<SaveAndRestoreController>;
    m_creators["scada"] = &ControllerFactory::make<ScadaController>;
    m_creators["secureProtocols"] = &ControllerFactory::make<SecureProtocolsController>;
    m_creators["selfDiagnostic"] = &ControllerFactory::make<SelfDiagnosticController>;
    m_creators["serial"] = &ControllerFactory::make<SerialController>;
    m_creators["serialModemPassthrough"] = &ControllerFactory::make<SerialModemPassthroughController>;
    m_creators["sms"] = &ControllerFactory::make<SMSController>;
    m_creators["smtp"] = &ControllerFactory::make<SmtpController>;
    m_creators["snmp"] = &ControllerFactory::make<SnmpController>;
    m_creators["sntp"] = &ControllerFactory::make<SntpController>;
    // The key is abbreviated: a manifest listing "statistics" would get null from create, not this
    // controller.
    m_creators["stats"] = &ControllerFactory::make<StatisticsController>;
    m_creators["status"] = &ControllerFactory::make<StatusController>;
    m_creators["syslog"] = &ControllerFactory::make<SyslogController>;
    m_creators["system"] = &ControllerFactory::make<SystemController>;
    m_creators["trustedIp"] = &ControllerFactory::make<TrustedIpController>;
    m_creators["users"] = &ControllerFactory::make<UsersController>;
    // This key and the next one are entirely lower case, unlike the camel-case keys around them,
    // and callers must write them that way.
    m_creators["waninfo"] = &ControllerFactory::make<WanInfoController>;
    m_creators["wanmngr"] = &ControllerFactory::make<WanManagerController>;
    m_creators["wifi"] = &ControllerFactory::make<WifiController>;
}

// The factory keeps no pointer to what it created, so destroying it frees only the name table.
// Controllers already handed out stay alive with their owners.
ControllerFactory::~ControllerFactory() = default;

// The parameters argument is unnamed, so nothing passed in it can shape the controller; each
// controller is built with its default constructor.
NRV::API::Controller* ControllerFactory::create(const std::string& name, const Json::Value&) {
    // This is a lookup in the ordered map, with cost growing with the log of the number of names.
    // Unlike operator[], it inserts nothing for an unknown name.
    const auto creator = m_creators.find(name);
    if (creator == m_creators.end()) {
        // The name comes from the caller and passes through Text::forLog before it reaches the log
        // line; callers must test the result for null.
        NRV_LOG_WARNING("[CONTROLLERFACTORY] Unknown controller [%s]", NRV::Text::forLog(name).c_str());
        return nullptr;
    }
    // Calls the stored member pointer on this factory, and its make<T> runs new T(). Two requests
    // for the same name therefore yield two separate objects.
    return (this->*creator->second)();
}

}  // namespace GWX
}  // namespace NRV
