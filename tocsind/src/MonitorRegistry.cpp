/*
 * Builds the monitor table from the configuration, then creates and starts the enabled monitors.
 * init(server) builds the table from AlertConfig. The table overload calls each enabled factory,
 * keeps the monitors and their names in matching order, and then runs every monitor's init.
 */
#include "MonitorRegistry.h"

#include "AlertConfig.h"
#include "MonitorFactories.h"

// A function-local static, so the single registry is made on first use.
MonitorRegistry& MonitorRegistry::instance() {
    static MonitorRegistry registry;
    return registry;
}

std::vector<MonitorRegistry::Entry> MonitorRegistry::buildTable(const AlertConfig& config) {
    // The partner table has six entries: the boot, user, system and syslog event monitors always
    // run, while Ethernet failure and WAN failover follow the enabled flags of the CHASSIS and WAN
    // event groups.
    if (config.isPartnerEdition()) {
        return {
            {"MonitorDeviceBoot", true, makeMonitorDeviceBoot},
            {"MonitorEthernetFailure", config.findEventGroup(NotificationEventGroup::CHASSIS).settings.enabled,
             makeMonitorEthernetFailure},
            {"MonitorWanFailover", config.findEventGroup(NotificationEventGroup::WAN).settings.enabled,
             makeMonitorWanFailover},
            {"MonitorUserEvent", true, makeMonitorUserEvent},
            {"MonitorSystemEvent", true, makeMonitorSystemEvent},
            {"MonitorSyslogEvent", true, makeMonitorSyslogEvent},
        };
    }
    // Each standard entry follows its alert's enabled flag; the two violation monitors and the two
    // resource monitors follow diagnosticEnabled instead, with memory and CPU sharing the
    // resourcesOveruse flag.
    return {
        {"MonitorDeviceBoot", config.deviceReboot.enabled, makeMonitorDeviceBoot},
        {"MonitorSignalStrength", config.signalStrength.enabled, makeMonitorSignalStrength},
        {"MonitorDataUsage", config.dataUsage.enabled, makeMonitorDataUsage},
        {"MonitorEthernetFailure", config.ethernetFailure.enabled, makeMonitorEthernetFailure},
        {"MonitorWifiWanFailure", config.wifiWanFailure.enabled, makeMonitorWifiWanFailure},
        {"MonitorCellularFailure", config.cellularFailure.enabled, makeMonitorCellularFailure},
        {"MonitorWanFailover", config.wanFailover.enabled, makeMonitorWanFailover},
        {"MonitorPingFailure", config.pingFailure.enabled, makeMonitorPingFailure},
        {"MonitorEthernetTraffic", config.ethernetTraffic.enabled, makeMonitorEthernetTraffic},
        {"MonitorWifiTraffic", config.wifiTraffic.enabled, makeMonitorWifiTraffic},
        {"MonitorCellularTraffic", config.cellularTraffic.enabled, makeMonitorCellularTraffic},
        {"MonitorSecurityViolation", config.securityViolation.diagnosticEnabled, makeMonitorSecurityViolation},
        {"MonitorFmcViolation", config.flashMemoryViolation.diagnosticEnabled, makeMonitorFmcViolation},
        {"MemoryMonitorResources", config.resourcesOveruse.diagnosticEnabled, makeMemoryMonitorResources},
        {"MonitorCPUResources", config.resourcesOveruse.diagnosticEnabled, makeMonitorCPUResources},
    };
}

bool MonitorRegistry::init(AlertServer& server) {
    return init(server, buildTable(AlertConfig::instance()));
}

bool MonitorRegistry::init(AlertServer& server, const std::vector<Entry>& table) {
    for (const Entry& entry : table) {
        if (!entry.enabled)
            continue;
        std::unique_ptr<Monitor> monitor = entry.factory(server);
        // A monitor class that is not part of this build makes nothing.
        if (!monitor)
            continue;
        monitors_.push_back(std::move(monitor));
        names_.push_back(entry.name);
    }
    // Every monitor is created before any init runs. When an init fails, the earlier monitors stay
    // initialised, the later ones are never initialised, and all of them stay owned.
    for (const std::unique_ptr<Monitor>& monitor : monitors_)
        if (!monitor->init())
            return false;
    return true;
}
