/*
 * Turns one gateway packet into a ReceivedFrame and runs it, reporting the outcome as a
 * FrameVerdict. The verdict is empty on success and rejected with a reason and value otherwise.
 * The payload is copied, the radio metadata filled in, and the rxpk stored before processFrame
 * runs. Rejections and errors that processFrame throws become verdicts instead of propagating.
 */
#include "Lora/ReceivedPacketHandler.h"

#include <rapidjson/document.h>

#include "Database/Exception.h"
#include "Lora/ReceivedFrame.h"
#include "nrv/Logger.h"

namespace Lora {
namespace {

FrameVerdict rejected(const std::string& reason, int value) {
    FrameVerdict verdict;
    verdict.rejected = true;
    verdict.reason = reason;
    verdict.value = value;
    return verdict;
}

// Copies the gateway's radio metadata into the frame's reception record.
void fillReception(const ReceivedPacket& packet, const rapidjson::Value& rxpk, ReceivedFrame& frame) {
    ReceivedFrame::Reception& reception = frame.reception;
    reception.gatewayEui = packet.gatewayEui;
    reception.tmst = packet.tmst;
    reception.gpsTime = packet.tmms;
    // Only a time the gateway gave counts as the reception time.
    reception.utcTime = packet.time;
    // The packet's time stays valid only when the rxpk carries a time member.
    if (!rxpk.IsObject() || !rxpk.HasMember("time")) reception.utcTime.valid = 0;
    reception.rssi = packet.rssi;
    reception.snr = packet.snr;
    // FSK is recorded as bandwidth 0 with FSK_SPREADING_FACTOR.
    reception.datarate = packet.fsk ? DatarateSpec{0, FSK_SPREADING_FACTOR}
                                    : DatarateSpec{packet.bandwidth, packet.spreadingFactor};
    // A negative channel is stored as 0.
    reception.channel = packet.channel >= 0 ? static_cast<uint16_t>(packet.channel) : 0;
    reception.rfChain = packet.rfChain;
    reception.frequency = packet.frequency;
    reception.modulation = packet.fsk ? ReceivedFrame::MODULATION_FSK : ReceivedFrame::MODULATION_LORA;
    reception.receivedAt = packet.receivedAtMs;
    reception.crcOk = packet.crcGood;
    reception.codingRateNumerator = packet.codingRateNumerator;
    reception.codingRateDenominator = packet.codingRateDenominator;
}

}  // namespace

FrameVerdict processReceivedPacket(const ReceivedPacket& packet, const rapidjson::Value& rxpk) {
    // Checked before any frame is built; a non-object rxpk is rejected with value 0.
    if (!rxpk.IsObject()) return rejected("Invalid 'rxpk' data member", 0);
    ReceivedFrame frame;
    frame.assign(packet.payload, packet.payloadLength);
    fillReception(packet, rxpk, frame);
    frame.setRxpk(rxpk);
    try {
        frame.processFrame(rxpk);
    } catch (const ReceivedFrame::MessageRejectException& rejection) {
        // Caught before the broader handlers so that the rejection's own reason and value reach
        // the verdict.
        return rejected(rejection.reason(), static_cast<int>(rejection.value()));
    } catch (const ::Exception& exception) {
        // The packet thread goes on with the next packet.
        NRV_LOG_ERROR("Packet handling failed: %s", exception.what());
        // Project exceptions keep their message and code; standard ones keep their text, with
        // value 0.
        return rejected(exception.getMessage(), exception.getCode());
    } catch (const std::exception& exception) {
        NRV_LOG_ERROR("Packet handling failed: %s", exception.what());
        return rejected(exception.what(), 0);
    }
    return FrameVerdict();
}

}  // namespace Lora
