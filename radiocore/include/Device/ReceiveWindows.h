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

// False, with a warning, when the plan sends nothing on `frequency` (Hz):
// an uplink heard outside the plan maps to no downlink channel, and that
// window must not be used. `window` is the window's number for the log.
bool isPlanDownlinkWindow(const Device& device, int window, uint32_t frequency);

// MHDR, DevAddr, FCtrl, FCnt, FPort and MIC around a downlink's payload.
constexpr uint32_t DOWNLINK_FRAME_OVERHEAD = 13;

// Books at most one window for the uplink; a confirmed uplink that no
// window can answer is announced with "packet_drop". Called with the
// device's transmit lock held.
void openReceiveWindows(Device& device, const Lora::ReceivedFrame& uplink);
