#pragma once
// One frame as a gateway received it: the PHYPayload bytes, what the
// packet-forwarder layer read about its reception, and a private copy of the
// gateway's rxpk object. processFrame is the MAC layer's entry for uplinks.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "Lora/DatarateSpec.h"
#include "Lora/Frame.h"
#include "Util/InlineJsonDocument.h"
#include "Util/TimeRecord.h"

class Device;

namespace Lora {

// Message types (MHDR bits 7..5).
constexpr uint8_t MTYPE_JOIN_REQUEST = 0;
constexpr uint8_t MTYPE_JOIN_ACCEPT = 1;
constexpr uint8_t MTYPE_UNCONFIRMED_UP = 2;
constexpr uint8_t MTYPE_UNCONFIRMED_DOWN = 3;
constexpr uint8_t MTYPE_CONFIRMED_UP = 4;
constexpr uint8_t MTYPE_CONFIRMED_DOWN = 5;
constexpr uint8_t MTYPE_PROPRIETARY = 7;

// FCtrl bits of an uplink.
constexpr uint8_t FCTRL_ADR = 0x80;
constexpr uint8_t FCTRL_ADR_ACK_REQ = 0x40;
constexpr uint8_t FCTRL_ACK = 0x20;
constexpr uint8_t FCTRL_CLASS_B = 0x10;

// MHDR, DevAddr, FCtrl and FCnt: the bytes before the FOpts.
constexpr std::size_t FRAME_HEADER_SIZE = 8;

class ReceivedFrame : public Frame {
public:
    class MessageRejectException;

    // How and when the frame was received.
    struct Reception {
        uint64_t gatewayEui = 0;  // the gateway that forwarded the frame
        uint64_t tmst = 0;        // gateway counter at reception, µs
        uint64_t gpsTime = 0;     // ms since the GPS epoch, 0 when unknown
        UtcTimeRecord utcTime;    // not valid when the gateway gave no time
        int16_t rssi = 0;         // dBm
        int16_t snr = 0;          // tenths of a dB
        DatarateSpec datarate;
        uint16_t channel = 0;
        uint16_t rfChain = 0;
        uint32_t frequency = 0;   // Hz
        int modulation = 0;       // 0 LoRa, 1 FSK
        uint64_t receivedAt = 0;  // monotonic ms, taken when the frame is made
        bool crcOk = false;
        // From "codr" ("4/5" gives 4 and 5); 0 when the gateway gave none.
        uint16_t codingRateNumerator = 0;
        uint16_t codingRateDenominator = 0;
    };

    static constexpr int MODULATION_LORA = 0;
    static constexpr int MODULATION_FSK = 1;

    // Stamps the reception time on the monotonic clock.
    ReceivedFrame();
    ~ReceivedFrame() = default;
    ReceivedFrame(const ReceivedFrame&) = delete;
    ReceivedFrame& operator=(const ReceivedFrame&) = delete;

    // PHYPayload header fields; 0 when the frame is too short to hold them.
    uint8_t messageType() const;
    uint8_t majorVersion() const;
    uint32_t devAddr() const;
    uint8_t fCtrl() const;
    uint8_t fOptsLength() const;
    uint16_t frameCounter() const;
    bool isConfirmedUp() const { return messageType() == MTYPE_CONFIRMED_UP; }

    // The FOpts bytes; their count is fOptsLength() (the frame has passed
    // processFrame's length check before anyone reads them).
    const uint8_t* options() const { return data + FRAME_HEADER_SIZE; }
    // A data frame carries an FPort when its length exceeds FOptsLen + 12.
    bool hasPort() const;
    // The FPort, 0 when there is none.
    uint8_t port() const;
    // The FRMPayload in place (decrypted in place by the uplink handling).
    uint8_t* payload() { return data + FRAME_HEADER_SIZE + fOptsLength() + 1; }
    const uint8_t* payload() const { return data + FRAME_HEADER_SIZE + fOptsLength() + 1; }
    std::size_t payloadLength() const;
    // The last four bytes read most significant first: the booking key of
    // the device's answer.
    uint32_t micKey() const;

    // Replaces the rxpk copy with a deep copy of `rxpk` made with the
    // frame's own allocator.
    void setRxpk(const rapidjson::Value& rxpk);
    const rapidjson::Document& rxpk() const { return m_rxpk; }

    // Checks the header and dispatches by message type. Throws
    // MessageRejectException for a frame it refuses.
    void processFrame(const rapidjson::Value& rxpk);
    // A data uplink: finds the device and hands the frame to the uplink
    // handling under the device's transmit lock.
    void processDataUp(const rapidjson::Value& rxpk);
    // The "geolocation" event of a data frame of a known device.
    void publishGeolocation(const Device& device, const rapidjson::Value& rxpk) const;
    // Appends the frame's members of the "up" event to the rxpk copy: FSK
    // fields, "fcnt", "cls", "port", "mhdr", "opts", then "size" and "data"
    // moved to the end.
    void buildUplinkJson();

    // Set only on the join request that a join accept answers.
    bool joinRequest = false;
    Reception reception;

private:
    InlineJsonDocument m_rxpk;
};

// A frame refused before any device is looked at. Carries the reason, the
// offending value (a length, version or message type) and a copy of the
// frame and its reception for the report.
class ReceivedFrame::MessageRejectException : public std::exception {
public:
    MessageRejectException(const ReceivedFrame& frame, const std::string& reason, uint32_t value);

    const char* what() const noexcept override { return m_reason.c_str(); }
    const std::string& reason() const { return m_reason; }
    uint32_t value() const { return m_value; }
    const Frame& frame() const { return m_frame; }
    const Reception& reception() const { return m_reception; }

private:
    std::string m_reason;
    uint32_t m_value;
    Frame m_frame;
    Reception m_reception;
};

// The two "packet_recv" events of a data frame of a known device: under the
// device's EUI and under the gateway's EUI followed by the device's.
void publishPacketReceived(const ReceivedFrame& frame, const Device& device, const rapidjson::Value& rxpk);

}  // namespace Lora
