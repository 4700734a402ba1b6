#pragma once
// A gateway's count of received packets per concentrator IF channel.
#include <cstdint>

struct GatewayChannelCounters {
    uint32_t rx_ch_0 = 0, rx_ch_1 = 0, rx_ch_2 = 0, rx_ch_3 = 0;
    uint32_t rx_ch_4 = 0, rx_ch_5 = 0, rx_ch_6 = 0, rx_ch_7 = 0;
    uint32_t rx_ch_hbw = 0;  // high-bandwidth LoRa channel (8)
    uint32_t rx_ch_fsk = 0;  // FSK channel (9)
    // The second concentrator's channels are reported as 16 to 25.
    uint32_t rx_ch_16 = 0, rx_ch_17 = 0, rx_ch_18 = 0, rx_ch_19 = 0;
    uint32_t rx_ch_20 = 0, rx_ch_21 = 0, rx_ch_22 = 0, rx_ch_23 = 0;
    uint32_t rx_ch_hbw_2 = 0;  // 24
    uint32_t rx_ch_fsk_2 = 0;  // 25

    // The counter of IF channel `chan`, or null for a channel that has none.
    uint32_t* counterFor(uint64_t chan);
};
