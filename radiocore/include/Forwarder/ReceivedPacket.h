#pragma once
// One packet a gateway received, as its rxpk object describes it; the MAC
// layer builds its received frame from this and the rxpk object itself.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Util/TimeRecord.h"

// The signal of one antenna (rsig entry of a JSON version 2 packet).
struct AntennaSignal {
    uint8_t antenna = 0;
    uint16_t channel = 0;
    int16_t snr = 0;  // centibels; 0 for FSK
    int16_t rssic = 0;
    int32_t rssis = 0;
    uint32_t rssisd = 0;
    int32_t frequencyOffset = 0;  // foff
    uint32_t fineTime = 0;        // ftime
    // ftstat split into its fields: bits 0-4, bit 5, bits 6-7.
    uint8_t fineTimeStatus = 0;
    uint8_t fineTimeFlag = 0;
    uint8_t fineTimeHigh = 0;
    uint32_t fineTimeVersion = 0;
    int32_t fineTimeDelta = 0;
    uint32_t debug1 = 0;
    uint32_t debug2 = 0;
};

struct ReceivedPacket {
    static constexpr std::size_t MAX_PAYLOAD = 255;
    static constexpr int16_t NO_SIGNAL = -32768;

    sockaddr_in gatewayAddress{};
    uint64_t gatewayEui = 0;
    uint64_t receivedAtMs = 0;  // monotonic

    uint8_t jsonVersion = 1;
    TimeRecord time;  // valid flag clear when the text could not be read
    uint64_t tmst = 0;
    uint64_t tmms = 0;
    bool crcGood = false;
    uint32_t size = 0;
    bool fsk = false;
    uint32_t frequency = 0;  // Hz
    uint16_t codingRateNumerator = 0;
    uint16_t codingRateDenominator = 0;
    uint32_t bandwidth = 125;  // kHz for LoRa; the bit rate for FSK
    uint32_t spreadingFactor = 12;  // 13 for FSK

    uint8_t payload[MAX_PAYLOAD] = {};
    uint16_t payloadLength = 0;

    int16_t rssi = NO_SIGNAL;
    int32_t channel = -1;
    int16_t snr = NO_SIGNAL;  // centibels
    uint8_t rfChain = 0;

    // JSON version 2 only.
    uint32_t board = 0;
    uint32_t aesKeyIndex = 0;
    std::vector<AntennaSignal> antennas;
    uint8_t bestAntenna = 0;
};

// What the MAC layer made of a packet: accepted, or rejected with a reason
// and the value at fault.
struct FrameVerdict {
    bool rejected = false;
    std::string reason;
    int value = 0;
};
