/*
 * Encodes and decodes multicast-setup commands at fixed byte offsets. Each encode writes the CID
 * and fields and returns the bytes written, or 0 when fits rejects the room. Each decode checks
 * the CID and length, fills the fields, sets valid and returns the bytes consumed. When a check
 * fails it returns 0 and changes nothing.
 */
#include "LoraApp/Mcm/McmMessages.h"

namespace NRV {
namespace LoRa {
namespace MCM {
namespace Messages {

using NRV::LoRa::Messages::readUint24;
using NRV::LoRa::Messages::readUint32;
using NRV::LoRa::Messages::writeUint24;
using NRV::LoRa::Messages::writeUint32;

namespace {

// The status and session answers are shorter when they report an error or
// list no groups: their decoders need only the CID and the status byte.
constexpr uint32_t SHORT_ANSWER = 2;

bool startsShort(uint8_t cid, const uint8_t* in, uint32_t length) {
    return in != nullptr && length >= SHORT_ANSWER && in[0] == cid;
}

}  // namespace

uint32_t McGroupStatusReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    // Only the mask's low four bits are sent.
    out[1] = requestGroupMask & 0x0F;
    return 2;
}

uint32_t McGroupStatusAns::decode(const uint8_t* in, uint32_t length) {
    if (!startsShort(m_cid, in, length)) return 0;
    // Bits 4 to 6 give the entry count, and each entry takes 5 bytes, so two entries need 2 + 10 =
    // 12 bytes. Entries past MAX_ENTRIES are consumed but not stored.
    const uint8_t count = (in[1] >> 4) & 0x07;
    const uint32_t needed = SHORT_ANSWER + 5u * count;
    // A list cut short is not this answer: nothing is taken from it.
    if (length < needed) return 0;
    totalGroups = count;
    answerGroupMask = in[1] & 0x0F;
    for (uint32_t i = 0; i < count && i < MAX_ENTRIES; ++i) {
        const uint8_t* entry = in + SHORT_ANSWER + 5 * i;
        entries[i].groupId = entry[0] & 0x03;
        entries[i].address = readUint32(entry + 1, length - (SHORT_ANSWER + 5 * i + 1));
    }
    valid = true;
    return needed;
}

uint32_t McGroupSetupReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = groupId & 0x03;
    // The layout is the CID, the group id, the address at 2, the 16-byte key at 6 and the frame
    // counters at 22 and 26, 30 bytes in all.
    writeUint32(out + 2, room - 2, multicastAddress);
    for (std::size_t i = 0; i < encryptedGroupKey.size(); ++i) out[6 + i] = encryptedGroupKey[i];
    writeUint32(out + 22, room - 22, minFrameCounter);
    writeUint32(out + 26, room - 26, maxFrameCounter);
    return 30;
}

uint32_t McGroupSetupAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    status = in[1];
    // Bit 2 flags an unsupported id, and bits 0 and 1 echo the group.
    idError = (status & 0x04) != 0;
    groupId = status & 0x03;
    valid = true;
    return 2;
}

uint32_t McGroupDeleteReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = groupId & 0x03;
    return 2;
}

uint32_t McGroupDeleteAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    status = in[1];
    // Here bit 2 means the group was not defined.
    groupUndefined = (status & 0x04) != 0;
    groupId = status & 0x03;
    valid = true;
    return 2;
}

uint32_t McClassXSessionReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = groupId & 0x03;
    writeUint32(out + 2, room - 2, sessionTime);
    out[6] = timeoutByte();
    // The frequency goes in 100 Hz steps as 24 bits: 869525000 Hz becomes 8695250.
    writeUint24(out + 7, room - 7, frequencyHz / 100);
    out[10] = dataRate;
    return 11;
}

uint32_t McClassCSessionReq::sessionDurationSeconds() const {
    // The duration is 2^timeout seconds: a timeout of 8 gives 256 s, and 32 or more gives 0.
    return sessionTimeout >= 32 ? 0 : (uint32_t{1} << sessionTimeout);
}

uint32_t McClassBSessionReq::sessionDurationSeconds() const {
    // The duration is 128 * 2^timeout seconds: a timeout of 3 gives 1024 s.
    return sessionTimeout >= 32 ? 0 : 128u * (uint32_t{1} << sessionTimeout);
}

uint8_t McClassBSessionReq::timeoutByte() const {
    // Periodicity goes in bits 4 to 6 and the timeout in the low nibble, so periodicity 3 with
    // timeout 5 gives 0x35.
    return static_cast<uint8_t>(((pingSlotPeriodicity << 4) & 0x70) | (sessionTimeout & 0x0F));
}

uint32_t McClassXSessionAns::decode(const uint8_t* in, uint32_t length) {
    if (!startsShort(m_cid, in, length)) return 0;
    const uint8_t statusByte = in[1];
    // Bits 4, 3 and 2 flag an undefined group, a bad frequency and a bad data rate.
    const bool undefined = (statusByte & 0x10) != 0;
    const bool badFrequency = (statusByte & 0x08) != 0;
    const bool badDataRate = (statusByte & 0x04) != 0;
    const bool anyError = undefined || badFrequency || badDataRate;
    // Only a refusal-free answer carries the time to start.
    if (!anyError && length < m_size) return 0;
    status = statusByte;
    groupUndefined = undefined;
    frequencyError = badFrequency;
    dataRateError = badDataRate;
    groupId = statusByte & 0x03;
    valid = true;
    if (anyError) return SHORT_ANSWER;
    uint32_t raw = readUint24(in + 2, length - 2);
    // Sign-extends the 24-bit time: 0xFFFFFE reads as -2.
    if (raw & 0x800000) raw |= 0xFF000000u;
    timeToStart = static_cast<int32_t>(raw);
    return m_size;
}

}  // namespace Messages
}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
