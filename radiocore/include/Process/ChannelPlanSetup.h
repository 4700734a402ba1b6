#pragma once
// The regional channel plan of the process: the region the configuration
// names, the radio keys of `lora` that depend on it, and the plan object that
// Lora::currentChannelPlan points to.
#include <cstdint>

// Frequency offsets (Hz) that the region set-up derives; the plans and the
// packet-forwarder configuration writers read them.
struct RegionOffsets {
    int32_t as923 = 0;
    int32_t dr6 = -200000;
    int32_t dr7 = 300000;
};
RegionOffsets& regionOffsets();

// Completes the region keys of `lora` (band name, RX2 frequency, DR6/DR7
// offsets, listen-before-talk and RSSI offsets) and makes the plan current.
// False, logged, when no region or an unsupported one is configured.
bool setUpChannelPlan();

// Builds the plan of `lora`.`frequencyBand` from the configuration as it now
// stands and makes it the current plan, releasing the previous one. Only
// while no worker thread runs. False, logged, for an unsupported band.
bool installChannelPlan();

// Hands `lora`.`channelMask` to the current plan ("" unless it is a
// non-empty text).
void applyConfiguredChannelMask();
