#pragma once
// What leaves the server about its gateways: the gateway-information report
// and the gateway-statistics report to the cloud network-server service
// (through the local cloud relay), and the "gateway_stats" event.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Lora/Gateway.h"
#include "Lora/GatewayStat.h"

// A statistics report goes out every this many distinct status reports.
constexpr uint32_t STATISTICS_REPORT_EVERY = 15;
// After this many distinct status reports the totals and counters restart.
constexpr uint32_t STATISTICS_RESTART_EVERY = 4320;

// What the reports need of the process. The cloud requests themselves go
// through macLinks().sendCloudRequest, with macLinks().gatewaySerial.
struct GatewayReportSettings {
    // "gateway_enabled" of the last cloud check-in answer.
    std::atomic<bool> cloudGatewayEnabled{true};
    // The platform version text, sent as "qlp_version".
    std::string platformVersion;
};

GatewayReportSettings& gatewayReportSettings();

// Takes a "stat" report into the gateway's status. False when it repeats the
// stored one (nothing changes); otherwise totals are updated and, every
// STATISTICS_REPORT_EVERY reports with network.kelpEnabled and
// network.kelpGatewayStats on, the statistics request, the "gateway_stats"
// event and the position request go out.
bool reportGatewayStatistics(Gateway& gateway, const GatewayStat& report);

// Starts the gateway's totals and counters afresh (the operator's
// statistics reset); the caller holds the gateway list lock.
void resetGatewayStatistics(Gateway& gateway);

// Sends the gateway-information report for a gateway's new pull address.
// Logs and sends nothing while the cloud service has the gateway disabled.
void sendGatewayInformation(uint64_t eui, const sockaddr_in& address, int protocolVersion);
