/*
 * Writes and reads the clock-synchronisation messages byte by byte: the command byte, then fixed
 * fields. Each method checks the buffer first with fits or starts and returns the bytes used, or 0
 * when that check fails.
 */
#include "LoraApp/ClkSync/ClkSyncMessages.h"

namespace NRV {
namespace LoRa {
namespace ClkSync {
namespace Messages {

using NRV::LoRa::Messages::readUint32;
using NRV::LoRa::Messages::writeUint32;

uint32_t AppTimeAns::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    // The signed correction goes out as its 32-bit pattern, so -2 is sent as 0xFFFFFFFE, in
    // writeUint32's byte order.
    writeUint32(out + 1, room - 1, static_cast<uint32_t>(timeCorrection));
    out[5] = token & 0x0F;
    return 6;
}

uint32_t AppTimeReq::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    deviceTime = readUint32(in + 1, length - 1);
    // Bit 4 of the last byte asks for an answer; bits 0 to 3 are the token that AppTimeAns echoes
    // back.
    answerRequired = (in[5] & 0x10) != 0;
    token = in[5] & 0x0F;
    valid = true;
    return 6;
}

uint32_t DeviceAppTimePeriodicityReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = period & 0x0F;
    return 2;
}

uint32_t DeviceAppTimePeriodicityAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    notSupported = (in[1] & 0x01) != 0;
    deviceTime = readUint32(in + 2, length - 2);
    valid = true;
    return 6;
}

uint32_t ForceDeviceResyncReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    // Only the low three bits of the count are sent.
    out[1] = transmissions & 0x07;
    return 2;
}

}  // namespace Messages
}  // namespace ClkSync
}  // namespace LoRa
}  // namespace NRV
