/*
 * Maps a channel number to its receive counter. Channels 0–9 belong to the first card and 16–25 to
 * the second; positions 8 and 9 of each card are the hbw and fsk counters.
 */
#include "Forwarder/GatewayChannelCounters.h"

uint32_t* GatewayChannelCounters::counterFor(uint64_t chan) {
    uint32_t* const firstCard[] = {&rx_ch_0, &rx_ch_1, &rx_ch_2, &rx_ch_3, &rx_ch_4,
                                   &rx_ch_5, &rx_ch_6, &rx_ch_7, &rx_ch_hbw, &rx_ch_fsk};
    uint32_t* const secondCard[] = {&rx_ch_16, &rx_ch_17, &rx_ch_18, &rx_ch_19, &rx_ch_20,
                                    &rx_ch_21, &rx_ch_22, &rx_ch_23, &rx_ch_hbw_2, &rx_ch_fsk_2};
    constexpr uint64_t SECOND_CARD_FIRST_CHANNEL = 16;
    constexpr uint64_t CHANNELS_PER_CARD = 10;
    if (chan < CHANNELS_PER_CARD) return firstCard[chan];
    if (chan >= SECOND_CARD_FIRST_CHANNEL && chan < SECOND_CARD_FIRST_CHANNEL + CHANNELS_PER_CARD)
        return secondCard[chan - SECOND_CARD_FIRST_CHANNEL];
    // Channels 10–15 and 26 upward have no counter, and the caller gets null.
    return nullptr;
}
