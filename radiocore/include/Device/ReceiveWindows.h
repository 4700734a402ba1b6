#pragma once
// The class A receive-window choice after an answerable data uplink: which
// of the two windows (RX1, or RX2 one second later) the device's next
// downlink goes out in, booked on a gateway and entered in the transmit
// schedule.
#include <cstdint>

class Device;
namespace Lora {
class ReceivedFrame;
}

// MHDR, DevAddr, FCtrl, FCnt, FPort and MIC around a downlink's payload.
constexpr uint32_t DOWNLINK_FRAME_OVERHEAD = 13;

// Books at most one window for the uplink; a confirmed uplink that no
// window can answer is announced with "packet_drop". Called with the
// device's transmit lock held.
void openReceiveWindows(Device& device, const Lora::ReceivedFrame& uplink);
