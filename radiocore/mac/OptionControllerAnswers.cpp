/*
 * Builds the answers the server sends back to a device. LinkCheck keeps the best SNR margin and a
 * gateway count for one uplink's frame counter, then writes both. DeviceTime writes GPS seconds
 * and a fraction. The ping controllers write the stored values. Each controller fills command.data
 * after the identifier byte.
 */
#include "Lora/OptionControllerAnswers.h"

#include <algorithm>
#include <limits>

#include "Util/ByteOrder.h"
#include "Util/Clock.h"

// Demodulation floor in tenths of a dB for a spreading factor at 125 kHz. It is raised 6 dB at 500
// kHz and 3 dB at 250 kHz. SF13 counts as 0, and any other factor takes the SF12 floor. Example:
// SF9 at 500 kHz gives -125 + 60 = -65.
int16_t LinkCheckController::requiredSnr(uint32_t bandwidthKhz, uint32_t spreadingFactor) {
    int16_t snr;
    switch (spreadingFactor) {
        case 7: snr = -75; break;
        case 8: snr = -100; break;
        case 9: snr = -125; break;
        case 10: snr = -150; break;
        case 11: snr = -175; break;
        case 12: snr = -200; break;
        case 13: snr = 0; break;
        default: snr = -200; break;
    }
    if (bandwidthKhz == 500) snr += 60;
    else if (bandwidthKhz == 250) snr += 30;
    return snr;
}

void LinkCheckController::recordReception(uint32_t frameCounter, uint32_t bandwidthKhz, uint32_t spreadingFactor,
                                          int16_t snr) {
    // Any reception marks the answer pending, even a repeat for the same counter.
    pending = 1;
    // Margin over the floor in tenths of a dB, clamped to int16. For example, SNR -50 at SF9 and
    // 125 kHz gives -50 - (-125) = 75.
    const int margin = std::clamp<int>(snr - requiredSnr(bandwidthKhz, spreadingFactor),
                                       std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
    const int32_t counter = static_cast<int32_t>(frameCounter);
    // A new frame counter starts a new tally. The same counter again means another gateway heard
    // that uplink, so only the best margin is kept and the count grows, stopping at 65535.
    if (counter != lastCounter) {
        lastCounter = counter;
        bestMargin = static_cast<int16_t>(margin);
        gatewayCount = 1;
        return;
    }
    bestMargin = std::max(bestMargin, static_cast<int16_t>(margin));
    if (gatewayCount < std::numeric_limits<uint16_t>::max()) ++gatewayCount;
}

// Tenths of a dB become whole dB by integer division, which truncates toward zero: 75 becomes 7
// and -75 becomes -7.
int8_t LinkCheckController::getMargin() const {
    // Kept within the byte so a huge margin does not wrap to a negative one.
    return static_cast<int8_t>(std::clamp(bestMargin / 10, -128, 127));
}

uint8_t LinkCheckController::getGatewayCount() const {
    // Saturates at 255 because the answer carries the count in one byte.
    return static_cast<uint8_t>(std::min<uint16_t>(gatewayCount, 255));
}

void LinkCheckController::buildCommand() {
    // Margin goes in data[1] and gateway count in data[2].
    command.data[1] = static_cast<uint8_t>(getMargin());
    command.data[2] = getGatewayCount();
}

void DeviceTimeController::setParameter(uint32_t value) {
    uint32_t seconds = 0;
    uint8_t fraction = 0;
    // The value is converted to GPS seconds and a fraction byte, written as four little-endian
    // bytes followed by the fraction.
    getGpsTime(seconds, fraction, value);
    uint64ToBytesLE(seconds, 4, command.data + 1);
    command.data[5] = fraction;
}

void PingSlotInfoController::setParameter(uint32_t value) { command.data[1] = static_cast<uint8_t>(value); }

void PingController::setPingResponse(int16_t pingRssi, int16_t pingSnr) {
    rssi = pingRssi;
    snr = pingSnr;
    pending = 1;
}

// RSSI and SNR go out as 16-bit two's-complement values, little-endian, in data[1] to data[4].
void PingController::buildCommand() {
    uint64ToBytesLE(static_cast<uint16_t>(rssi), 2, command.data + 1);
    uint64ToBytesLE(static_cast<uint16_t>(snr), 2, command.data + 3);
}
