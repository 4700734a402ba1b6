#pragma once
// A gateway's status as its packet forwarder reports it, kept with running
// totals, and the traffic counters the server keeps per gateway.
#include <cstdint>

#include "Database/Nullable.h"
#include "Forwarder/GatewayChannelCounters.h"
#include "Forwarder/GatewayStatus.h"
#include "Util/TimeRecord.h"

// One status report, or (in a gateway's current status) the running totals
// of all distinct reports: counts are summed, the acknowledgement ratio is
// averaged with each new report.
struct GatewayStat {
    TimeRecord time;
    Nullable<uint32_t> rxnb;
    Nullable<uint32_t> rxok;
    Nullable<uint32_t> rxfw;
    Nullable<float> ackr;
    Nullable<uint32_t> dwnb;
    Nullable<uint32_t> txnb;

    // The status of a gateway that has reported nothing yet: the current
    // time, totals 0 (present) and ackr 1.0.
    static GatewayStat fresh();
    // The values of one report as the packet-forwarder layer read it.
    static GatewayStat fromReport(const GatewayStatusReport& report);

    // Same time, and every value present in both and equal.
    bool equals(const GatewayStat& other) const;
    // Adds the report's counts to the totals, averages ackr and takes its time.
    void accumulate(const GatewayStat& report);
};

// The server's own traffic counters of one gateway.
struct GatewayCounters {
    uint32_t mic_fails = 0;
    uint32_t crc_errors = 0;
    uint32_t uplinks = 0;
    uint32_t uplinks_ok = 0;
    uint32_t uplinks_nok_mic = 0;
    uint32_t uplinks_nok_unknown = 0;
    uint32_t downlinks = 0;
    uint32_t downlinks_ack_requested = 0;
    GatewayChannelCounters channels;
    // IF channels of the gateway's card (from its first status report);
    // kept and reset with the others, not reported.
    uint32_t total_channels = 0;
};
