/*
 * Fills channel-related MAC commands. The uplink and downlink channel controllers take a whole
 * pre-built parameter block. The ping-slot channel and beacon frequency controllers write a number
 * little-endian after the identifier.
 */
#include "Lora/OptionControllerChannels.h"

#include <cstring>

#include "Util/ByteOrder.h"
#include "nrv/Logger.h"

namespace {

// Makes `command` the identifier followed by exactly LENGTH - 1 parameter bytes.
bool setCommandBytes(OptionController::CommandRecord& command, uint8_t cid, uint16_t length, const uint8_t* bytes,
                     std::size_t count) {
    // Null bytes, or any count other than LENGTH - 1, leave the record untouched and return false,
    // so a wrongly sized block is never half-written.
    if (bytes == nullptr || count != static_cast<std::size_t>(length - 1)) return false;
    command.data[0] = cid;
    std::memcpy(command.data + 1, bytes, count);
    command.length = length;
    return true;
}

}  // namespace

bool UplinkChannelController::setPayload(const uint8_t* bytes, std::size_t count) {
    return setCommandBytes(command, CID, LENGTH, bytes, count);
}

bool DownlinkChannelController::setPayload(const uint8_t* bytes, std::size_t count) {
    return setCommandBytes(command, CID, LENGTH, bytes, count);
}

void PingSlotChannelController::setParameter(uint32_t value) {
    NRV_LOG_TRACE("Set PingSlot %08x", value);
    // All four bytes of the value are written.
    uint64ToBytesLE(value, 4, command.data + 1);
}

void BeaconFrequencyController::setParameter(uint32_t value) {
    NRV_LOG_TRACE("Set BeaconFrequency %08x", value);
    // Only the low three bytes are written; the value's top byte is dropped.
    uint64ToBytesLE(value, 3, command.data + 1);
}
