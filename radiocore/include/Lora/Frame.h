#pragma once
// Frame buffers of the MAC layer: a whole PHYPayload, and the application
// payload of one queued downlink.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Lora/DataRecord.h"

namespace Lora {

class Frame : public DataRecordVL<unsigned short, 255> {
public:
    Frame() = default;

    // Where the frame came from or what it is for; its producers decide.
    std::string text;
};

// One queued downlink: the plain application payload and how it is to be
// sent. A join response carries the whole join-accept PHYPayload instead.
class FrameApplicationData : public DataRecordVL<unsigned short, 255> {
public:
    // Receive-window choices of a downlink request ("rx_wnd").
    enum Window : uint8_t { ANY_WINDOW = 0, RX1_ONLY = 1, RX2_ONLY = 2 };
    static constexpr uint8_t DEFAULT_RETRY_MAXIMUM = 8;

    FrameApplicationData() = default;

    using DataRecordVL::append;
    // Appends as many of the bytes as fit.
    void append(const unsigned char* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count && append(bytes[i]); ++i) {
        }
    }

    bool confirmed = false;
    bool joinResponse = false;
    uint8_t port = 0;             // 0: no application data (MAC commands)
    uint64_t scheduledTime = 0;   // gateway time (µs, or GPS ms with gpsTime)
    uint64_t windowStart = 0;     // monotonic ms of the booked window; 0 none
    int32_t queueId = 0;          // downlink_queue row; 0 when not stored
    uint8_t retryMaximum = DEFAULT_RETRY_MAXIMUM;
    uint8_t receiveWindow = ANY_WINDOW;
    uint8_t repeatCount = 0;      // multicast transmissions still to make
    uint8_t gpsTime = 0;          // scheduledTime is GPS time
};

}  // namespace Lora
