#pragma once
// The gateways that heard a device's recent uplinks, with the radio
// metadata of the last uplink each received, and the best of them: where
// the device's downlinks are booked first.
//
// Read and written under the device's transmit lock; the booking calls take
// the gateway list's and the gateways' locks inside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lora/DatarateSpec.h"

class Gateway;
namespace Lora {
class ReceivedFrame;
}

constexpr std::size_t DEV_MAX_GATEWAYS = 10;

// One gateway of a device's table, as of the last uplink it heard.
struct GatewayCandidate {
    static constexpr uint32_t NO_UPLINK = 0xFFFFFFFFu;
    static constexpr uint8_t FORMAT_RF_CHAIN = 1;        // rxpk reports "rfch"
    static constexpr uint8_t FORMAT_BOARD_ANTENNA = 2;   // rxpk reports "brd"/"ant"

    // Widest fields first: the entry packs into 64 bytes.
    uint64_t tmst = ~0ull;           // that uplink's tmst at this gateway, µs
    uint64_t gatewayEui = 0;         // 0: free entry
    // When the entry was last written, in table writes; the entry with the
    // smallest value is the one replaced when the table is full.
    uint64_t writeSequence = 0;
    uint32_t upCounter = NO_UPLINK;  // 16-bit FCnt of the last uplink heard
    uint32_t frequency = 0;  // Hz
    uint32_t fsk = 0;
    uint32_t bandwidth = 125;       // kHz
    uint32_t spreadingFactor = 12;  // 13: FSK
    int16_t snr = -32768;            // tenths of a dB
    int16_t rssi = 0;                // dBm
    uint16_t channel = 0;
    uint16_t rfChain = 0;
    uint16_t codingRateNumerator = 0;
    uint16_t codingRateDenominator = 0;
    uint8_t inUse = 0;
    uint8_t rxpkFormat = FORMAT_RF_CHAIN;
    uint8_t board = 0;
    uint8_t antenna = 0;

    bool isFree() const { return gatewayEui == 0; }
    Lora::DatarateSpec datarate() const { return {bandwidth, spreadingFactor}; }
    // The uplink datarate index of the current channel plan.
    uint8_t uplinkDatarate() const;

    // The gateway list's answers for this entry's gateway; false or 0 when
    // the gateway is not listed (frequency in MHz, times as Gateway takes
    // them).
    bool canSchedule(uint64_t startMs, uint64_t tmst, uint32_t durationMs, double frequencyMhz,
                     uint8_t priority) const;
    bool isWindowFree(uint64_t startMs, uint64_t tmst, uint32_t durationMs) const;
    void consumeAirtime(double frequencyMhz, uint32_t durationMs) const;
    uint32_t getBandBudget(std::size_t band) const;
};

class BestGatewayChannel {
public:
    // A `tmst` argument from 1 to this value is a delay in ms from now,
    // turned into a timestamp of the best gateway.
    static constexpr uint64_t MAX_DELAY_MS = 99999;

    // Stores the frame's reception in the entry of its gateway (a free one,
    // or the oldest when the table is full) and re-elects the best entry.
    void NewFrame(const Lora::ReceivedFrame& frame);
    // Puts a gateway into the first free entry with default radio settings;
    // nothing happens when the table is full.
    void addCandidate(const Gateway& gateway);
    void addCandidate(uint64_t gatewayEui);

    // Books a window on the best gateway, else on another gateway of the
    // table; the EUI of the gateway that took it, or 0. `key` is the MIC of
    // the uplink being answered (big-endian), or 0 when the window answers
    // no uplink: then every gateway of the table may take it, otherwise only
    // those that heard the same uplink as the best one.
    uint64_t reserveWindow(uint32_t key, uint64_t startMs, uint64_t tmstOrDelay, uint32_t durationMs,
                           double frequencyMhz, uint8_t priority);
    // Gateway::isWindowFree on the entry of `gatewayEui`; false when the
    // table does not hold it.
    bool isWindowFreeOn(uint64_t gatewayEui, uint64_t startMs, uint64_t tmstOrDelay, uint32_t durationMs);

    int bestIndex() const { return m_bestIndex; }
    // A free entry while no gateway is in the table.
    const GatewayCandidate& best() const;
    // The entry of a gateway, or null.
    const GatewayCandidate* find(uint64_t gatewayEui) const;
    // The gateways in the table, in the order they entered it; at most
    // DEV_MAX_GATEWAYS.
    const std::vector<GatewayCandidate>& entries() const { return m_entries; }

private:
    // The entry for a frame of `gatewayEui`: its own, a new one, or the
    // oldest one other than the best.
    std::size_t slotFor(uint64_t gatewayEui);
    // Appends a free entry; false when the table is full.
    bool addEntry();
    // A delay (1..MAX_DELAY_MS) as a gateway timestamp of the best gateway;
    // other values unchanged.
    uint64_t toTimestamp(uint64_t tmstOrDelay, uint64_t nowMs) const;

    int m_bestIndex = 0;
    // Grows with the gateways that hear the device: most devices are heard
    // by one or two, and every device keeps a table.
    std::vector<GatewayCandidate> m_entries;
    uint64_t m_writes = 0;
};
