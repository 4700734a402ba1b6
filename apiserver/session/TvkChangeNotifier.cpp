// The partner edition's change notifier: looks the controller up in the
// table of its operation and lets that controller's handler post the
// events. Controllers it does not know are only logged.
#include <exception>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "session/Session.h"
#include "session/TvkChangeHandlers.h"
#include "session/TvkChangeSupport.h"
#include "session/TvkNotifiers.h"

namespace NRV {
namespace GWX {

namespace {

// Returns before calling caller() unless debug output is on. It runs before the table lookup, so
// changes to controllers without a handler are logged too.
void logChange(const char* action, const std::string& controllerName, const ConfigChange& change) {
    if (!Logger::isPrintable(Logger::DEBUG_LEVEL)) return;
    const API::Session session = TvkChanges::caller(change);
    NRV_LOG_DEBUG("[CHANGE NOTIFIER] controller [%s] action [%s] path [%s] address [%s], user [%s].",
                  controllerName.c_str(), action, Text::forLog(change.path).c_str(), session.getAddress().c_str(),
                  Text::forLog(session.getUser()).c_str());
}

// Runs a handler; whatever goes wrong in it stays out of the request's answer.
template <typename Call>
void guarded(const std::string& controllerName, Call call) {
    // Only std::exception is caught: anything else thrown leaves this function. Events the handler
    // posted before it threw stay posted.
    try {
        call();
    } catch (const std::exception& error) {
        NRV_LOG_WARNING("[CHANGE NOTIFIER] Auditing a change of [%s] failed: %s", controllerName.c_str(), error.what());
    }
}

}  // namespace

// Lookup is by exact controller name. A name sits only in the tables of the operations it audits,
// for example "ddns" only in edited and "stats" only in removed.
TvkChangeNotifier::TvkChangeNotifier() {
    using namespace TvkChanges;
    m_addedHandlers = {
        {"dhcp", dhcpAdded},
        {"eventlog", eventlogAdded},
        {"filters", filtersAdded},
        {"greTunnels", greTunnelsAdded},
        {"ipsecTunnels", ipsecTunnelsAdded},
        {"nat", natAdded},
        {"notificationEventGroup", notificationEventGroupAdded},
        {"ppp", pppAdded},
        {"routes", routesAdded},
        {"snmp", snmpAdded},
        {"users", usersAdded},
    };
    m_removedHandlers = {
        {"dhcp", dhcpRemoved},
        {"eventlog", eventlogRemoved},
        {"filters", filtersRemoved},
        {"greTunnels", greTunnelsRemoved},
        {"ipsecTunnels", ipsecTunnelsRemoved},
        {"nat", natRemoved},
        {"notificationEventGroup", notificationEventGroupRemoved},
        {"ppp", pppRemoved},
        {"routes", routesRemoved},
        {"snmp", snmpRemoved},
        {"stats", statsRemoved},
        {"users", usersRemoved},
    };
    m_editedHandlers = {
        {"ddns", ddnsEdited},
        {"dhcp", dhcpEdited},
        {"dns", dnsEdited},
        {"eventlog", eventlogEdited},
        {"filters", filtersEdited},
        {"greTunnels", greTunnelsEdited},
        {"ipPipes", ipPipesEdited},
        {"ipsecTunnels", ipsecTunnelsEdited},
        {"nat", natEdited},
        {"ni", niEdited},
        {"notificationEventGroup", notificationEventGroupEdited},
        {"policy", policyEdited},
        {"ppp", pppEdited},
        {"radius", radiusEdited},
        {"remoteAccess", remoteAccessEdited},
        {"routes", routesEdited},
        {"secureProtocols", secureProtocolsEdited},
        {"serial", serialEdited},
        {"sms", smsEdited},
        {"smtp", smtpEdited},
        {"snmp", snmpEdited},
        {"sntp", sntpEdited},
        {"syslog", syslogEdited},
        {"system", systemEdited},
        {"users", usersEdited},
    };
}

TvkChangeNotifier::~TvkChangeNotifier() = default;

// An unknown controller name gets only the debug log line.
void TvkChangeNotifier::notifyAdded(const std::string& controllerName, const ConfigChange& change) {
    logChange("ADDED", controllerName, change);
    const auto handler = m_addedHandlers.find(controllerName);
    // The lambda captures by reference, which holds because guarded calls it before notifyAdded
    // returns.
    if (handler != m_addedHandlers.end()) guarded(controllerName, [&] { handler->second(change); });
}

void TvkChangeNotifier::notifyRemoved(const std::string& controllerName, const ConfigChange& change,
                                      const Json::Value& oldValue, const Json::Value& newValue) {
    logChange("REMOVED", controllerName, change);
    const auto handler = m_removedHandlers.find(controllerName);
    // The old and new values are passed to the handler unchanged.
    if (handler != m_removedHandlers.end()) guarded(controllerName, [&] { handler->second(change, oldValue, newValue); });
}

void TvkChangeNotifier::notifyEdited(const std::string& controllerName, const ConfigChange& change,
                                     const Json::Value& oldValue, const Json::Value& newValue) {
    logChange("EDITED", controllerName, change);
    const auto handler = m_editedHandlers.find(controllerName);
    // An edit is handled like a removal: logged, looked up by name, and guarded.
    if (handler != m_editedHandlers.end()) guarded(controllerName, [&] { handler->second(change, oldValue, newValue); });
}

}  // namespace GWX
}  // namespace NRV
