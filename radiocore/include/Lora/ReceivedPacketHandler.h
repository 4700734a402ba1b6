#pragma once
// Where the packet-forwarder layer hands each received packet to the MAC
// layer (its ForwarderLinks::processFrame link).
#include <rapidjson/fwd.h>

#include "Forwarder/ReceivedPacket.h"

namespace Lora {

// Builds the received frame of the packet read from `rxpk`, runs
// processFrame on it and tells what became of it. Nothing is thrown: a
// refused frame, and any failure of its handling, come back as a rejected
// verdict with the reason.
FrameVerdict processReceivedPacket(const ReceivedPacket& packet, const rapidjson::Value& rxpk);

}  // namespace Lora
