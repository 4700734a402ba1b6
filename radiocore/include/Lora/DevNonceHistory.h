#pragma once
// The DevNonces each device has used in accepted joins. LoRaWAN 1.0 devices
// draw their DevNonce at random and must never repeat one; refusing a used
// DevNonce is what keeps a captured join request from being replayed, at
// any time and for every MAC version. The history is kept in the database
// by DevEUI, so it outlives restarts and the deletion of the device record.
#include <cstdint>

#include "Lora/EUI.h"

namespace Lora {

// False when there is no database to ask.
bool isDevNonceUsed(const EUI& devEui, uint16_t devNonce);
// False when it could not be stored (logged).
bool recordDevNonce(const EUI& devEui, uint16_t devNonce);

}  // namespace Lora
