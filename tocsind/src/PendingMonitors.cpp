// TEMPORARY while the monitors are being written in parallel: weak
// placeholders that make nothing; each monitor's own factory overrides its
// placeholder. The whole file goes once every monitor has landed.
#include "Monitor.h"
#include "MonitorFactories.h"

__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorDeviceBoot(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSignalStrength(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorDataUsage(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorEthernetFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWifiWanFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCellularFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWanFailover(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorPingFailure(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorEthernetTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorWifiTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCellularTraffic(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSecurityViolation(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorFmcViolation(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMemoryMonitorResources(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorCPUResources(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorUserEvent(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSystemEvent(AlertServer&) { return nullptr; }
__attribute__((weak)) std::unique_ptr<Monitor> makeMonitorSyslogEvent(AlertServer&) { return nullptr; }

// The dispatcher's members, also placeholders until the dispatcher lands.
#include "AlertServer.h"
__attribute__((weak)) bool AlertServer::notify(const Notify&) { return false; }
__attribute__((weak)) std::string AlertServer::eventName(const Notify&) const { return std::string(); }
__attribute__((weak)) bool AlertServer::sendTrap(const Notify&) { return false; }
__attribute__((weak)) bool AlertServer::setAlarmLed(const Notify&) { return false; }
__attribute__((weak)) bool AlertServer::forwardEvent(const Notify&) { return false; }
__attribute__((weak)) void AlertServer::writeEventLine(int32_t, int32_t, const std::string&, const std::string&) {}
__attribute__((weak)) bool AlertServer::openEventsSocket() { return true; }
__attribute__((weak)) bool AlertServer::forwardToRadius(const Notify&) { return false; }
__attribute__((weak)) bool AlertServer::sendSms(const Notify&, const std::vector<Recipient>&) { return false; }
__attribute__((weak)) bool AlertServer::sendEmail(const Notify&, const std::vector<Recipient>&) { return false; }
