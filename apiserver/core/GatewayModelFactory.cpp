/*
 * Maps each model name to a member function that allocates that model, and hands out the one
 * shared factory through instance. The constructor fills the table once. create looks a name up
 * and calls the stored member function on the factory, returning a new heap object or null. Most
 * entries instantiate the make template, which default-constructs the type; the user entry goes
 * through makeUser instead.
 */
#include "core/GatewayModelFactory.h"


#include <nrv/Logger.h>

#include "controllers/apps/App.h"
#include "controllers/apps/AppStore.h"
#include "controllers/apps/CustomApp.h"
#include "controllers/apps/CustomAppsConfig.h"
#include "controllers/apps/Docker.h"
#include "controllers/apps/MqttBroker.h"
#include "controllers/apps/NodeRed.h"
#include "controllers/lora/LoraNetwork.h"
#include "controllers/lora/ScadaModel.h"
#include "controllers/monitoring/Alert.h"
#include "controllers/monitoring/Eventlog.h"
#include "controllers/monitoring/NotificationEventGroup.h"
#include "controllers/monitoring/SelfDiagnostic.h"
#include "controllers/monitoring/Status.h"
#include "controllers/monitoring/Syslog.h"
#include "controllers/network/Ddns.h"
#include "controllers/network/Dhcp.h"
#include "controllers/network/Dns.h"
#include "controllers/network/Filter.h"
#include "controllers/network/Firewall.h"
#include "controllers/network/GreTunnel.h"
#include "controllers/network/IpPipe.h"
#include "controllers/network/IpsecTunnel.h"
#include "controllers/network/Lan.h"
#include "controllers/network/Lldp.h"
#include "controllers/network/Nat.h"
#include "controllers/network/NetworkInterfaces.h"
#include "controllers/network/OvpnTunnel.h"
#include "controllers/network/Policy.h"
#include "controllers/network/RemoteAccess.h"
#include "controllers/network/Routes.h"
#include "controllers/network/TrustedIp.h"
#include "controllers/network/WanInfo.h"
#include "controllers/network/WanManager.h"
#include "controllers/radio/AutoDialout.h"
#include "controllers/radio/BackOffTimers.h"
#include "controllers/radio/Battery.h"
#include "controllers/radio/Bluetooth.h"
#include "controllers/radio/BluetoothLowEnergy.h"
#include "controllers/radio/BtDevices.h"
#include "controllers/radio/CellTimeSync.h"
#include "controllers/radio/Gps.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/Serial.h"
#include "controllers/radio/SerialModemPassthrough.h"
#include "controllers/radio/SmsSettings.h"
#include "controllers/radio/Wifi.h"
#include "controllers/system/CustomRole.h"
#include "controllers/system/Snmp.h"
#include "controllers/system/SystemModels.h"
#include "controllers/system/SystemSettings.h"
#include "controllers/system/User.h"
#include "nrv/FirstUse.h"
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

ModelFactory& ModelFactory::instance() {
    // makeOnFirstUse receives a lambda that allocates the factory, so the table is built on the
    // first call to instance rather than during static initialization.
    return makeOnFirstUse<ModelFactory>([] { return new ModelFactory(); });
}

ModelFactory::ModelFactory() {
    // Each key is the name controllers pass to create, and it need not match the class: "btDevice"
    // gives BtDevices, "ni" gives NI, "sms" gives SMS. Every type listed with make needs a default
    // constructor, since make calls new T() with no arguments. A key assigned twice keeps only the
    // later creator, and the std::map keeps its keys in sorted order, not in this order. A new
    // model needs its header included above and a line here.
    m_creators["PasswordComplexityRules"] = &ModelFactory::make<PasswordComplexityRules>;
    m_creators["alert"] = &ModelFactory::make<Alert>;
    m_creators["app"] = &ModelFactory::make<App>;
    m_creators["appStore"] = &ModelFactory::make<AppStore>;
    m_creators["autoDialout"] = &ModelFactory::make<AutoDialout>;
    m_creators["autoReboot"] = &ModelFactory::make<AutoReboot>;
    m_creators["backOffTimers"] = &ModelFactory::make<BackOffTimers>;
    m_creators["battery"] = &ModelFactory::make<Battery>;
    m_creators["bluetooth"] = &ModelFactory::make<Bluetooth>;
    m_creators["bluetoothLowEnergy"] = &ModelFactory::make<BluetoothLowEnergy>;
    m_creators["brand"] = &ModelFactory::make<Brand>;
    m_creators["btDevice"] = &ModelFactory::make<BtDevices>;
    m_creators["callhome"] = &ModelFactory::make<CallHome>;
    m_creators["cellTimeSync"] = &ModelFactory::make<CellTimeSync>;
    m_creators["customApp"] = &ModelFactory::make<CustomApp>;
    m_creators["customAppsConfig"] = &ModelFactory::make<CustomAppsConfig>;
    m_creators["customRole"] = &ModelFactory::make<CustomRole>;
    m_creators["ddns"] = &ModelFactory::make<Ddns>;
    m_creators["dhcp"] = &ModelFactory::make<Dhcp>;
    m_creators["dns"] = &ModelFactory::make<Dns>;
    m_creators["docker"] = &ModelFactory::make<Docker>;
    m_creators["eventlog"] = &ModelFactory::make<Eventlog>;
    m_creators["filter"] = &ModelFactory::make<Filter>;
    m_creators["firewall"] = &ModelFactory::make<Firewall>;
    m_creators["gps"] = &ModelFactory::make<Gps>;
    m_creators["greTunnel"] = &ModelFactory::make<GreTunnel>;
    m_creators["ipPipe"] = &ModelFactory::make<IpPipe>;
    m_creators["ipsecTunnel"] = &ModelFactory::make<IpsecTunnel>;
    m_creators["lan"] = &ModelFactory::make<Lan>;
    m_creators["lldp"] = &ModelFactory::make<Lldp>;
    m_creators["loraNetwork"] = &ModelFactory::make<LoraNetwork>;
    m_creators["mqttBroker"] = &ModelFactory::make<MqttBroker>;
    m_creators["nat"] = &ModelFactory::make<Nat>;
    m_creators["ni"] = &ModelFactory::make<NI>;
    m_creators["nodeRed"] = &ModelFactory::make<NodeRed>;
    m_creators["notificationEventGroup"] = &ModelFactory::make<NotificationEventGroup>;
    m_creators["ovpnTunnel"] = &ModelFactory::make<OvpnTunnel>;
    m_creators["policy"] = &ModelFactory::make<Policy>;
    m_creators["ppp"] = &ModelFactory::make<Ppp>;
    m_creators["radius"] = &ModelFactory::make<Radius>;
    m_creators["remoteAccess"] = &ModelFactory::make<RemoteAccess>;
    m_creators["remoteManagement"] = &ModelFactory::make<RemoteManagement>;
    m_creators["resetButton"] = &ModelFactory::make<ResetButton>;
    m_creators["route"] = &ModelFactory::make<Route>;
    m_creators["saveAndRestore"] = &ModelFactory::make<SaveAndRestore>;
    m_creators["scada"] = &ModelFactory::make<Scada>;
    m_creators["secureProtocol"] = &ModelFactory::make<SecureProtocol>;
    m_creators["selfDiagnostic"] = &ModelFactory::make<SelfDiagnostic>;
    m_creators["serial"] = &ModelFactory::make<Serial>;
    m_creators["serialModemPassthrough"] = &ModelFactory::make<SerialModemPassthrough>;
    m_creators["sms"] = &ModelFactory::make<SMS>;
    m_creators["smtp"] = &ModelFactory::make<Smtp>;
    m_creators["snmp"] = &ModelFactory::make<Snmp>;
    m_creators["sntp"] = &ModelFactory::make<Sntp>;
    m_creators["status"] = &ModelFactory::make<Status>;
    m_creators["syslog"] = &ModelFactory::make<Syslog>;
    m_creators["system"] = &ModelFactory::make<System>;
    m_creators["trustedIp"] = &ModelFactory::make<TrustedIp>;
    // This is the only entry not built by make, because User is constructed with a value; see
    // makeUser below.
    m_creators["user"] = &ModelFactory::makeUser;
    m_creators["waninfo"] = &ModelFactory::make<WanInfo>;
    m_creators["wanmngr"] = &ModelFactory::make<WanManager>;
    m_creators["wifi"] = &ModelFactory::make<Wifi>;
}

// Only factories constructed directly reach this. Destruction frees the name table and none of the
// models already handed out.
ModelFactory::~ModelFactory() = default;

NRV::API::Model* ModelFactory::create(const std::string& name) {
    // The lookup is exact: create("route") finds make<Route> and returns new Route(), while
    // create("Route") or create("routes") misses.
    const auto creator = m_creators.find(name);
    if (creator == m_creators.end()) {
        // The unknown name goes through NRV::Text::forLog before it reaches the log. The caller
        // gets null, so every caller must check the result before use.
        NRV_LOG_ERROR("[MODELFACTORY] Unknown model [%s]", NRV::Text::forLog(name).c_str());
        return nullptr;
    }
    // Calls the stored pointer to member on this factory; the result is a new object that the
    // caller now owns and must delete.
    return (this->*creator->second)();
}

// The user model is the one made from data: a user that is not stored yet.
NRV::API::Model* ModelFactory::makeUser() { return new User(Json::Value()); }

}  // namespace GWX
}  // namespace NRV
