/*
 * Runs the plug-in's application: init registers the router MIB, reads the traps setting, opens
 * the alert receiver and starts a repeating agent alarm. Each tick polls the receiver, which calls
 * dispatchAlert with the App as context; events reach every registered MIB only while traps are
 * enabled.
 */
#include "NrvApp.h"

#include <syslog.h>

#include "NrvAgent.h"
#include "NrvLog.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {

App& App::instance() {
    static App app;
    return app;
}

bool App::init() {
    NrvRouterMib* routerMib = InstantiateRouterMib();
    if (!routerMib) {
        log(LOG_ERR, "Failed to allocate router MIB instance.\n");
        return false;
    }
    // Listed before the later steps, so the MIB stays in the list even when init fails after this
    // point.
    m_mibs.push_back(routerMib);
    if (!m_trapsConfig.Read()) {
        log(LOG_ERR, "Failed to obtain traps configuration.\n");
        return false;
    }
    if (!m_receiver.init()) {
        log(LOG_ERR, "Failed to allocate the alert receiver.\n");
        return false;
    }
    m_receiver.registerDispatcher(&App::dispatchAlert, this);
    snmp_alarm_register(POLL_PERIOD_SECONDS, SA_REPEAT, &App::onTimer, this);
    return true;
}

void App::onTimer(unsigned int, void* app) {
    if (!app) return;
    static_cast<App*>(app)->m_receiver.pollAlerts();
}

void App::dispatchAlert(long event, void* context) {
    App* app = static_cast<App*>(context);
    if (!app) return;
    if (!app->m_trapsConfig.isTrapsEnabled()) {
        log(LOG_DEBUG, "app: SNMP traps are disabled in the configuration. Ignoring event.");
        return;
    }
    for (NrvMib* mib : app->m_mibs) mib->onAlert(event);
}

}  // namespace gwxsnmp
