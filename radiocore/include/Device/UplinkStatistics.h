#pragma once
// A device's uplink statistics: accepted and missed uplinks and the running
// RSSI and SNR figures that the uplink handling keeps and the console shows.
// Each device's transmit controller holds them.
#include <cstdint>

struct SignalStatistics {
    // The average weighs at most this many samples, so that it follows a
    // device whose link changes.
    static constexpr uint32_t MAX_SAMPLES = 1000;

    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t average = 0;
    uint32_t samples = 0;

    // The first sample sets minimum and maximum; the average moves by
    // (value - average) / samples in integer steps.
    void add(int32_t value);
};

struct UplinkStatistics {
    uint32_t accepted = 0;
    uint32_t missed = 0;
    SignalStatistics rssi;  // dBm
    SignalStatistics snr;   // tenths of a dB

    // Missed uplinks in percent of all; 0 before the first uplink.
    double packetErrorRate() const;
};
