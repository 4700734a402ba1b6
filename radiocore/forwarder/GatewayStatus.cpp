/*
 * Smooths reported gateway positions with a running average that restarts whenever a sample strays
 * beyond deviationLimit, and turns the result into a GatewayPosition.
 */
#include "Forwarder/GatewayStatus.h"

#include <cmath>

bool GatewayPositionAverage::add(const PositionSample& sample) {
    // A length of 0 would divide by zero; it can only mean "no averaging".
    const double weight = length == 0 ? 1.0 : static_cast<double>(length);
    // With samples at 0 no sample is close, so the first sample always resets the average.
    const bool closeToAverage = samples > 0 && std::fabs(sample.latitude - latitude) <= deviationLimit &&
                                std::fabs(sample.longitude - longitude) <= deviationLimit;
    if (closeToAverage) {
        if (samples < MAX_SAMPLES) ++samples;
        // Each new sample gets weight 1/length. For example, with length 4, an average of 10 and a
        // sample of 14, the result is 10 - 2.5 + 3.5 = 11.
        latitude = latitude - latitude / weight + sample.latitude / weight;
        longitude = longitude - longitude / weight + sample.longitude / weight;
        altitude = altitude - altitude / weight + sample.altitude / weight;
    } else {
        latitude = sample.latitude;
        longitude = sample.longitude;
        altitude = sample.altitude;
        samples = 1;
    }
    latitudeValid = longitudeValid = altitudeValid = true;
    // Ready once the run of close samples reaches length; a length of 0 is treated as 1, like the
    // weight.
    return samples >= (length == 0 ? 1 : length);
}

GatewayPosition GatewayPositionAverage::toPosition() const {
    GatewayPosition position;
    if (latitudeValid) position.latitude.setValue(latitude);
    if (longitudeValid) position.longitude.setValue(longitude);
    if (altitudeValid) position.altitude.setValue(altitude);
    return position;
}
