// TEMPORARY while the monitors are being written in parallel: weak
// placeholders that make nothing; each monitor's own factory overrides its
// placeholder. The whole file goes once every monitor has landed.
#include "Monitor.h"
#include "MonitorFactories.h"

// Each placeholder returns an empty pointer, so calling its factory yields no monitor. A strong
// definition with the same name and signature, once linked, replaces the weak one without a
// duplicate-symbol error, and callers then get a real monitor.
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorDeviceBoot(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSignalStrength(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorDataUsage(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorEthernetFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWifiWanFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCellularFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWanFailover(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorPingFailure(AlertServer&) { return nullptr; }
// A null result is possible from each of these factories, so code that collects their monitors
// must check each pointer before using it.
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorEthernetTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWifiTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCellularTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSecurityViolation(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorFmcViolation(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMemoryMonitorResources(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCPUResources(AlertServer&) { return nullptr; }
// The AlertServer argument is unnamed here and goes unused; only a replacing definition can hold
// on to it.
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorUserEvent(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSystemEvent(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSyslogEvent(AlertServer&) { return nullptr; }

