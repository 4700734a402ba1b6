/*
 * Packs the fragmentation-session requests into bytes and unpacks the answers and uplink requests
 * that end-devices send. Command id sits in byte 0 and every multi-byte field handled here is
 * little-endian. Each encode first asks fits(room) and each decode asks starts(in, length). On
 * refusal they return 0, and otherwise they return the number of bytes written or consumed, which
 * lets a caller step through a payload of several commands. Session index is kept to two bits in
 * every message.
 */
#include "LoraApp/Frag/FragMessages.h"

#include <stdexcept>

namespace NRV {
namespace LoRa {
namespace Frag {
namespace Messages {

using NRV::LoRa::Messages::readUint32;
using NRV::LoRa::Messages::writeUint32;

uint32_t FragSessionStatusReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    // Bits 1-2 carry the session index and bit 0 the participants flag; index 3 with participants
    // set gives 0x07.
    out[1] = static_cast<uint8_t>(((sessionIndex & 0x03) << 1) | (participants ? 1 : 0));
    return 2;
}

uint32_t FragSessionStatusAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    // The index sits in the top two bits of a 16-bit count. For example, bytes 0x05 0x40 give
    // 0x4005, which decodes as index 1 with 5 fragments received.
    const uint16_t counts = static_cast<uint16_t>(in[1] | (in[2] << 8));
    sessionIndex = static_cast<uint8_t>(counts >> 14);
    receivedCount = counts & 0x3FFF;
    missingCount = in[3];
    status = in[4];
    notEnoughMemory = (status & 0x01) != 0;
    valid = true;
    return 5;
}

uint8_t FragSessionSetupReq::sessionByte() const {
    // Index 2 with group mask 0x05 packs to 0x25. Mask bits above the low four are dropped.
    return static_cast<uint8_t>(((sessionIndex & 0x03) << 4) | (groupMask & 0x0F));
}

void FragSessionSetupReq::setSessionByte(uint8_t byte) {
    sessionIndex = (byte >> 4) & 0x03;
    groupMask = byte & 0x0F;
}

uint8_t FragSessionSetupReq::controlByte() const {
    // Matrix in bits 3-5 and block-ack delay in bits 0-2. Matrix 1 with delay 3 gives 0x0B.
    return static_cast<uint8_t>(((fragmentationMatrix & 0x07) << 3) | (blockAckDelay & 0x07));
}

void FragSessionSetupReq::setControlByte(uint8_t byte) {
    fragmentationMatrix = (byte >> 3) & 0x07;
    blockAckDelay = byte & 0x07;
}

uint32_t FragSessionSetupReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = sessionByte();
    out[2] = static_cast<uint8_t>(fragmentCount);
    out[3] = static_cast<uint8_t>(fragmentCount >> 8);
    out[4] = fragmentSize;
    out[5] = controlByte();
    out[6] = padding;
    // The four descriptor bytes fill bytes 7-10, so the whole request is 11 bytes.
    writeUint32(out + 7, room - 7, descriptor);
    return 11;
}

uint32_t FragSessionSetupAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    const uint8_t status = in[1];
    sessionIndex = (status >> 6) & 0x03;
    wrongDescriptor = (status & 0x08) != 0;
    indexNotSupported = (status & 0x04) != 0;
    notEnoughMemory = (status & 0x02) != 0;
    encodingUnsupported = (status & 0x01) != 0;
    valid = true;
    return 2;
}

uint32_t FragSessionDeleteReq::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = sessionIndex & 0x03;
    return 2;
}

uint32_t FragSessionDeleteAns::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    sessionIndex = in[1] & 0x03;
    sessionDoesNotExist = (in[1] & 0x04) != 0;
    valid = true;
    return 2;
}

void DataFragment::setData(const uint8_t* bytes, std::size_t count) {
    // More than 255 bytes is refused before m_data changes, so a throw leaves the previous data
    // and size intact.
    if (count > 0xFF) throw std::length_error("fragment data longer than 255 bytes");
    m_data.assign(bytes, bytes + count);
    // The size includes the header, so encode returns header plus data length.
    m_size = DATA_FRAGMENT_HEADER + static_cast<uint32_t>(count);
}

uint32_t DataFragment::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    // The two index bits sit above the fragment number, which is cut to FRAGMENT_NUMBER_MASK. The
    // low byte is written first.
    const uint16_t header = static_cast<uint16_t>(((sessionIndex & 0x03) << 14) | (fragmentNumber & FRAGMENT_NUMBER_MASK));
    out[0] = m_cid;
    out[1] = static_cast<uint8_t>(header);
    out[2] = static_cast<uint8_t>(header >> 8);
    for (std::size_t i = 0; i < m_data.size(); ++i) out[DATA_FRAGMENT_HEADER + i] = m_data[i];
    return m_size;
}

uint32_t ChecksumAns::encode(uint8_t* out, uint32_t room) const {
    if (!fits(room)) return 0;
    out[0] = m_cid;
    out[1] = static_cast<uint8_t>(((sessionIndex & 0x03) << 6) | (correct ? 1 : 0));
    return 2;
}

uint32_t ChecksumReq::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    sessionIndex = in[1] & 0x03;
    uint64_t value = 0;
    // Byte 9 is shifted in first and byte 2 last, so byte 2 ends up least significant.
    for (int i = 9; i >= 2; --i) value = (value << 8) | in[i];
    checksum = value;
    // The embedded answer gets the same index, so a reply built from it targets the session that
    // asked.
    answer.sessionIndex = sessionIndex;
    valid = true;
    return 10;
}

uint32_t CompleteReq::decode(const uint8_t* in, uint32_t length) {
    if (!starts(in, length)) return 0;
    sessionIndex = in[1] & 0x03;
    valid = true;
    return 2;
}

}  // namespace Messages
}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
