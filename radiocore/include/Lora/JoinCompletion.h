#pragma once
// The end of every accepted join, local or through the join server: once the
// join accept sits first in the device's downlink queue, the session starts
// afresh, the join request is recorded as the session's first uplink, the
// "joined" event goes out and the join accept's window is booked.
#include <string>

class Device;
namespace Lora {
class ReceivedFrame;
}

// Books the first join-accept window, else the second; a join accept that
// neither can take is thrown away (the device must join again). Called with
// the device's transmit lock held.
void completeJoin(Device& device, Lora::ReceivedFrame& joinRequest, bool remote);

// True once the second join-accept window of the request has begun: no
// accept can be booked for it any more.
bool isPastJoinAcceptWindows(const Lora::ReceivedFrame& joinRequest);

// The "joined" event payload, compact JSON.
std::string joinedEventText(const Device& device, bool remote);
