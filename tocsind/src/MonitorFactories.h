/*
 * Declares the factories that the monitor registry lists in its tables: each returns a monitor
 * bound to `server`, owned by the caller through the returned pointer, and the registry skips a
 * null result.
 */
#pragma once
// One factory per monitor class: makes the monitor for `server`.
#include <memory>

// Forward declarations are enough here because the signatures use only a reference and a
// unique_ptr return type.
class AlertServer;
class Monitor;

std::unique_ptr<Monitor> makeMonitorDeviceBoot(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorSignalStrength(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorDataUsage(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorEthernetFailure(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorWifiWanFailure(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorCellularFailure(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorWanFailover(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorPingFailure(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorEthernetTraffic(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorWifiTraffic(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorCellularTraffic(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorSecurityViolation(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorFmcViolation(AlertServer& server);
std::unique_ptr<Monitor> makeMemoryMonitorResources(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorCPUResources(AlertServer& server);
// The user, system and syslog event monitors appear only in the registry's partner-edition table.
std::unique_ptr<Monitor> makeMonitorUserEvent(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorSystemEvent(AlertServer& server);
std::unique_ptr<Monitor> makeMonitorSyslogEvent(AlertServer& server);
