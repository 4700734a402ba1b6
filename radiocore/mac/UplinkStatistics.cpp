/*
 * Keeps a running minimum, maximum and mean of signal samples, and turns missed and accepted
 * uplink counts into a packet error percentage.
 */
#include "Device/UplinkStatistics.h"

void SignalStatistics::add(int32_t value) {
    if (samples == 0) {
        minimum = maximum = value;
    } else {
        if (value < minimum) minimum = value;
        if (value > maximum) maximum = value;
    }
    if (samples < MAX_SAMPLES) ++samples;
    const int32_t count = static_cast<int32_t>(samples);
    // Each term truncates on its own. At count 1 the old mean cancels out, and once samples stops
    // at MAX_SAMPLES the fixed divisor lets older values fade.
    average = average + value / count - average / count;
}

double UplinkStatistics::packetErrorRate() const {
    const double total = static_cast<double>(missed) + static_cast<double>(accepted);
    return total > 0 ? static_cast<double>(missed) / total * 100.0 : 0.0;
}
