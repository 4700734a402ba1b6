#pragma once
// Network-wide traffic counters. The MAC layer and the datagram layer raise
// them without a lock; the database keeps them across restarts (StatsClient).
#include <json/json.h>

#include <cstdint>
#include <list>

#include "nrv/Lock.h"

struct NetworkStatistics {
    uint32_t rx_mic_fails = 0;
    uint32_t rx_crc_errors = 0;
    uint32_t rx_joins = 0;
    uint32_t rx_join_dups = 0;
    uint32_t tx_pkts = 0;
    uint32_t rx_pkts = 0;
    uint32_t rx_dups = 0;
    uint32_t pkts_1st_wnd = 0;
    uint32_t pkts_2nd_wnd = 0;
    uint32_t pkts_ping_slot = 0;
    uint32_t pkts_dropped = 0;
    uint32_t pkts_missed = 0;
    uint32_t tx_joins_1st_wnd = 0;
    uint32_t tx_joins_2nd_wnd = 0;
    uint32_t tx_joins_dropped = 0;
    uint32_t tx_1st_wnd = 0;
    uint32_t tx_2nd_wnd = 0;
    uint32_t tx_ping_slot = 0;
    uint32_t tx_ack_pkts = 0;
    uint32_t tx_ack_dups = 0;
    uint32_t tx_ack_missed = 0;
    uint32_t rx_joins_ok = 0;
    uint32_t rx_joins_nok = 0;
    uint32_t rx_joins_nok_gw = 0;
    uint32_t rx_joins_nok_nonce = 0;
    uint32_t rx_joins_nok_mic = 0;
    uint32_t rx_joins_nok_unk = 0;
    uint32_t rx_joins_too_late = 0;

    // Round trips of the requests to the remote join server, in ms; guarded
    // by `lock`.
    std::list<uint32_t> joinResponseTimes;
    NRV::Lock lock;

    // One counter: its JSON key, its member and its network_statistics
    // column (null for the counters that are not stored).
    struct Counter {
        const char* key;
        uint32_t NetworkStatistics::*member;
        const char* column;
    };
    static const Counter COUNTERS[28];

    // The 28 counters under their keys, then "join_response_avg",
    // "join_response_90", "join_response_70", "join_response_30" and
    // "join_response_10" from the join response times (sorted in place).
    static Json::Value toJson(NetworkStatistics& record);
    // Sets the 28 counters from their keys; a missing or non-numeric key
    // reads as 0. The join-response keys are ignored.
    static void fromJson(NetworkStatistics& record, const Json::Value& object);

    void clearCounters();
};

// The running counters and the baseline of the last statistics report.
NetworkStatistics& networkStatistics();
NetworkStatistics& reportedNetworkStatistics();

// Zeroes both records and empties their join response times.
void resetNetworkStatistics();
