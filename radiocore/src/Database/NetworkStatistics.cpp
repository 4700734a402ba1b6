/*
 * Holds the counter table that lets toJson, fromJson and clearCounters visit all 28 counters by
 * member pointer, plus the two process-wide records. toJson adds an average and four percentile
 * picks from the join response times, sorting that list under its lock. The counters themselves
 * are read and cleared without the lock.
 */
#include "Database/NetworkStatistics.h"

#include <cmath>

using S = NetworkStatistics;

// Entry order sets the visiting order; the array size matches the 28 members, and a null column
// marks a counter that is not stored.
const NetworkStatistics::Counter NetworkStatistics::COUNTERS[28] = {
    {"rx_mic_fails", &S::rx_mic_fails, "mic_fails"},
    {"rx_crc_errors", &S::rx_crc_errors, "crc_errors"},
    {"rx_joins", &S::rx_joins, "join_requests"},
    {"rx_join_dups", &S::rx_join_dups, "join_dups"},
    {"tx_pkts", &S::tx_pkts, "pkt_down"},
    {"rx_pkts", &S::rx_pkts, "pkt_up"},
    {"rx_dups", &S::rx_dups, "pkt_dup"},
    {"pkts_1st_wnd", &S::pkts_1st_wnd, "pkt_1st_wnd"},
    {"pkts_2nd_wnd", &S::pkts_2nd_wnd, "pkt_2nd_wnd"},
    {"pkts_ping_slot", &S::pkts_ping_slot, "pkt_ping_slot"},
    {"pkts_dropped", &S::pkts_dropped, "pkt_dropped"},
    {"pkts_missed", &S::pkts_missed, nullptr},
    {"tx_joins_1st_wnd", &S::tx_joins_1st_wnd, "join_1st_wnd"},
    {"tx_joins_2nd_wnd", &S::tx_joins_2nd_wnd, "join_2nd_wnd"},
    {"tx_joins_dropped", &S::tx_joins_dropped, "join_dropped"},
    {"tx_1st_wnd", &S::tx_1st_wnd, "tx_1st_wnd"},
    {"tx_2nd_wnd", &S::tx_2nd_wnd, "tx_2nd_wnd"},
    {"tx_ping_slot", &S::tx_ping_slot, "tx_ping_slot"},
    {"tx_ack_pkts", &S::tx_ack_pkts, "tx_ack_pkts"},
    {"tx_ack_dups", &S::tx_ack_dups, "tx_ack_dups"},
    {"tx_ack_missed", &S::tx_ack_missed, nullptr},
    {"rx_joins_ok", &S::rx_joins_ok, "join_requests_ok"},
    {"rx_joins_nok", &S::rx_joins_nok, nullptr},
    {"rx_joins_nok_gw", &S::rx_joins_nok_gw, nullptr},
    {"rx_joins_nok_nonce", &S::rx_joins_nok_nonce, nullptr},
    {"rx_joins_nok_mic", &S::rx_joins_nok_mic, "join_requests_nok_mic"},
    {"rx_joins_nok_unk", &S::rx_joins_nok_unk, "join_requests_nok_unknown"},
    {"rx_joins_too_late", &S::rx_joins_too_late, nullptr},
};

namespace {

// Index of the sample at a share of n sorted samples.
std::size_t percentileIndex(std::size_t count, double share) {
    // The index is round(count × share) less one, never below 0: 10 samples at 0.9 give index 8
    // and at 0.1 give index 0; 3 samples at 0.3 round 0.9 to 1, giving index 0.
    if (count < 2) return 0;
    const double rank = std::round(static_cast<double>(count) * share);
    return rank > 1.0 ? static_cast<std::size_t>(rank) - 1 : 0;
}

}  // namespace

Json::Value NetworkStatistics::toJson(NetworkStatistics& record) {
    Json::Value object(Json::objectValue);
    for (const Counter& counter : COUNTERS) object[counter.key] = Json::UInt(record.*counter.member);

    // Sorting in place leaves the list sorted for later callers.
    NRV::LockGuard guard(record.lock);
    record.joinResponseTimes.sort();
    const std::size_t count = record.joinResponseTimes.size();
    const double shares[4] = {0.9, 0.7, 0.3, 0.1};
    const char* const keys[4] = {"join_response_90", "join_response_70", "join_response_30", "join_response_10"};
    uint32_t picked[4] = {0, 0, 0, 0};
    uint64_t sum = 0;
    std::size_t position = 0;
    // One pass sums all times and takes each percentile at its index; an empty list leaves the
    // picks and the average at 0.
    for (uint32_t time : record.joinResponseTimes) {
        sum += time;
        for (int index = 0; index < 4; ++index) {
            if (percentileIndex(count, shares[index]) == position) picked[index] = time;
        }
        ++position;
    }
    // The cast truncates: times 10, 20 and 25 average 18.33, which is reported as 18.
    object["join_response_avg"] =
        Json::UInt(count == 0 ? 0u : static_cast<uint32_t>(static_cast<double>(sum) / static_cast<double>(count)));
    for (int index = 0; index < 4; ++index) object[keys[index]] = Json::UInt(picked[index]);
    return object;
}

void NetworkStatistics::fromJson(NetworkStatistics& record, const Json::Value& object) {
    for (const Counter& counter : COUNTERS) {
        const Json::Value& value = object.isObject() ? object[counter.key] : Json::Value::nullSingleton();
        // A negative or out-of-range number is not convertible and reads as 0; a missing key is
        // null and also gives 0.
        record.*counter.member = value.isConvertibleTo(Json::uintValue) ? value.asUInt() : 0u;
    }
}

void NetworkStatistics::clearCounters() {
    for (const Counter& counter : COUNTERS) this->*counter.member = 0;
}

NetworkStatistics& networkStatistics() {
    // Constructed on first use and kept for the lifetime of the process.
    static NetworkStatistics statistics;
    return statistics;
}

NetworkStatistics& reportedNetworkStatistics() {
    static NetworkStatistics statistics;
    return statistics;
}

void resetNetworkStatistics() {
    // Counters are zeroed without the lock; the response list is emptied under it.
    for (NetworkStatistics* record : {&networkStatistics(), &reportedNetworkStatistics()}) {
        record->clearCounters();
        NRV::LockGuard guard(record->lock);
        record->joinResponseTimes.clear();
    }
}
