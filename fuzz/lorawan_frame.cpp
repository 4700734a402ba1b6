// A LoRaWAN PHYPayload received from the listed gateway: header checks,
// dispatch by message type, join requests, data frames of the known device
// with their FOpts and FPort 0 MAC commands, counters and events.
//
// Input: the frame without its MIC. The target signs it with the device's
// network session key, so data frames get past the MIC check and on to
// decryption and the MAC-command walk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/RadiocoreWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::RadiocoreWorld& world = FuzzSupport::RadiocoreWorld::begin();
    std::vector<uint8_t> frame(data, data + size);
    world.sign(frame);
    world.receive(frame);
    FuzzSupport::RadiocoreWorld::dropEvents();
    return 0;
}
