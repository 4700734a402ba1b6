/*
 * Reads the header fields of a received LoRaWAN PHYPayload straight from its bytes. Each accessor
 * answers 0 when the frame is too short for its field. It also keeps a private copy of the
 * gateway's rxpk JSON. MessageRejectException carries a reason, a value and copies of the rejected
 * frame and its reception data.
 */
#include "Lora/ReceivedFrame.h"

#include "Lora/ByteOrder.h"
#include "Lora/LoraCrypto.h"
#include "Util/Clock.h"

namespace Lora {
namespace {

// Offsets in the PHYPayload: MHDR, DevAddr (4), FCtrl, FCnt (2).
constexpr std::size_t DEVADDR_OFFSET = 1;
constexpr std::size_t FCTRL_OFFSET = 5;
constexpr std::size_t FCNT_OFFSET = 6;
// Header, FPort and MIC around a FRMPayload, without the FOpts.
constexpr std::size_t FRAME_OVERHEAD = FRAME_HEADER_SIZE + LORA_MIC_SIZE;

}  // namespace

// Stamps the monotonic time of construction; processReceivedPacket later overwrites it with the
// packet's own receive time.
ReceivedFrame::ReceivedFrame() { reception.receivedAt = monotonicMs(); }

// MType is the top three bits of the MHDR, so 0x80 gives 4, a confirmed uplink.
uint8_t ReceivedFrame::messageType() const { return length > 0 ? static_cast<uint8_t>(data[0] >> 5) : 0; }

uint8_t ReceivedFrame::majorVersion() const { return length > 0 ? static_cast<uint8_t>(data[0] & 0x03) : 0; }

uint32_t ReceivedFrame::devAddr() const {
    return length >= DEVADDR_OFFSET + 4 ? readUint32LE(data + DEVADDR_OFFSET) : 0;
}

uint8_t ReceivedFrame::fCtrl() const { return length > FCTRL_OFFSET ? data[FCTRL_OFFSET] : 0; }

// FOptsLen is the low nibble of FCtrl, so the options take 0 to 15 bytes.
uint8_t ReceivedFrame::fOptsLength() const { return static_cast<uint8_t>(fCtrl() & 0x0F); }

uint16_t ReceivedFrame::frameCounter() const {
    if (length < FCNT_OFFSET + 2) return 0;
    return static_cast<uint16_t>(data[FCNT_OFFSET] | (data[FCNT_OFFSET + 1] << 8));
}

// The port byte follows the header and FOpts. It exists only when the frame is longer than header,
// FOpts and MIC together. With no FOpts, a frame one byte longer than FRAME_OVERHEAD has a port
// and an empty payload.
bool ReceivedFrame::hasPort() const { return length > fOptsLength() + FRAME_OVERHEAD; }

uint8_t ReceivedFrame::port() const { return hasPort() ? data[FRAME_HEADER_SIZE + fOptsLength()] : 0; }

std::size_t ReceivedFrame::payloadLength() const {
    // What remains after the header, FOpts, MIC and port byte.
    return hasPort() ? length - fOptsLength() - FRAME_OVERHEAD - 1 : 0;
}

uint32_t ReceivedFrame::micKey() const {
    // The last four bytes, read big-endian. ReceiveWindows passes this as the uplink's key when
    // reserving a gateway window.
    return length >= LORA_MIC_SIZE ? readUint32BE(data + length - LORA_MIC_SIZE) : 0;
}

void ReceivedFrame::setRxpk(const rapidjson::Value& rxpk) {
    // Nulling the value and clearing the allocator first frees the previous copy. The deep copy
    // then leaves the frame independent of the caller's document.
    m_rxpk.SetNull();
    m_rxpk.GetAllocator().Clear();
    m_rxpk.CopyFrom(rxpk, m_rxpk.GetAllocator());
}

ReceivedFrame::MessageRejectException::MessageRejectException(const ReceivedFrame& frame, const std::string& reason,
                                                               uint32_t value)
    : m_reason(reason), m_value(value), m_reception(frame.reception) {
    // The copy holds at most one buffer's worth; a frame never exceeds it.
    m_frame.assign(frame.data, frame.length <= Frame::CAPACITY ? frame.length : Frame::CAPACITY);
    m_frame.text = frame.text;
}

}  // namespace Lora
