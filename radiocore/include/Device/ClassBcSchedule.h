#pragma once
// Downlinks to class B and class C devices, which need no uplink to be
// reached: a class B device listens in ping slots derived from the beacon
// period, a class C device almost always on its RX2 channel, and a class C
// multicast group is served by every gateway.
#include <cstdint>

class Device;
namespace Lora {
class FrameApplicationData;
}

// Ping slots of one beacon period.
struct PingSlotTiming {
    uint16_t pingNb = 1;      // slots per beacon period
    uint16_t pingPeriod = 0;  // distance between the slots, in 30 ms units
};

// For a beacon interval in seconds and the device's ping-slot periodicity
// (0..7; larger values count as 7).
PingSlotTiming pingSlotTiming(uint32_t beaconIntervalS, uint8_t periodicity);

// The device's first ping slot of the beacon period that starts at
// `beaconTime` (GPS seconds): AES-128 under the zero key of the beacon time
// and the DevAddr, its first two bytes modulo the ping period.
uint16_t pingSlotOffset(uint32_t beaconTime, uint32_t devAddr, uint16_t pingPeriod);

// Finds a gateway and a time for the frame at the head of the device's
// queue, stamps the frame (gateway time, local hand-over time, GPS flag)
// and enters the transmission in the transmit schedule. False when nothing
// was booked, the frame is booked already, or the device's class A windows
// are open. Called with the device's transmit lock held.
bool scheduleClassBcDownlink(Device& device, Lora::FrameApplicationData& frame);
