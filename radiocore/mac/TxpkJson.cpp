/*
 * Builds the "txpk" JSON object for a downlink from the chosen gateway's reception entry, the
 * device and the frame. formTxpkJson first rejects a zero or invalid gateway EUI, a gateway
 * missing from the candidates, or a missing channel plan, returning false and logging. It then
 * asks the plan for the receive-window radio parameters and fills the timing, antenna, modulation,
 * data rate, frequency, coding rate, power and payload members. transmitTime picks the send moment
 * from the uplink timestamp, the receive delay and the device state.
 */
#include "Device/TxpkJson.h"

#include <string>

#include "Device/BestGatewayChannel.h"
#include "Device/Device.h"
#include "Lora/ChannelPlan.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/NetworkServerConstants.h"
#include "Util/Base64.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

constexpr uint64_t MICROS_PER_SECOND = 1000000;
constexpr uint64_t TMST_MODULUS = 1ull << 32;  // the concentrator's counter is 32 bits
constexpr uint32_t LR_FHSS_BANDWIDTH_KHZ = 812;
constexpr uint32_t FSK_DATARATE = 50000;
constexpr uint32_t FSK_DEVIATION = 25000;

std::string codingRateText(const GatewayCandidate& entry) {
    // A zero numerator means no coding rate was recorded, so "4/5" is used. At bandwidth 812 with
    // denominator 7 or 8 the text gains "LI", so 4/8 becomes "4/8LI".
    if (entry.codingRateNumerator == 0) return "4/5";
    std::string text = std::to_string(entry.codingRateNumerator) + "/" + std::to_string(entry.codingRateDenominator);
    if (entry.bandwidth == LR_FHSS_BANDWIDTH_KHZ &&
        (entry.codingRateDenominator == 7 || entry.codingRateDenominator == 8))
        text += "LI";
    return text;
}

// The gateway time to transmit at; 0 for "immediately".
uint64_t transmitTime(const GatewayCandidate& entry, Device& device, const TxpkFrame& frame, int8_t window,
                      const std::string& gateway) {
    // Example: an RX1 delay of 1 s gives 1,000,000 µs, and window 2 adds another second for
    // 2,000,000 µs after the uplink's tmst.
    uint64_t delay = frame.joinAccept ? receiveDelays.joinAcceptDelayMicros
                                      : static_cast<uint64_t>(device.getRx1Delay()) * MICROS_PER_SECOND;
    if (window == 2) delay += MICROS_PER_SECOND;
    const uint64_t base = entry.tmst + delay;
    if (frame.joinAccept || device.isTransmitPending())
        NRV_LOG_DEBUG("GW:%s|PACKET-TX|RX%d OFFSET: %llu", gateway.c_str(), static_cast<int>(window),
                      static_cast<unsigned long long>(delay));
    // The order matters: a device with a transmit pending always answers relative to its uplink,
    // ahead of any scheduled time. Otherwise a scheduled time wins, class C sends immediately, and
    // all others use the base.
    if (device.isTransmitPending()) return base;
    if (frame.scheduledTime != 0) {
        NRV_LOG_DEBUG("GW:%s|PACKET-TX|Frame scheduled for %s: %llu", gateway.c_str(),
                      frame.gpsTime ? "TMMS" : "TMST", static_cast<unsigned long long>(frame.scheduledTime));
        return frame.scheduledTime;
    }
    if (device.isClassCDevice()) return 0;
    return base;
}

}  // namespace

bool formTxpkJson(const BestGatewayChannel& gateways, Device& device, uint64_t gatewayEui, const TxpkFrame& frame,
                  Json::Value& output, int8_t window) {
    const std::string gateway = euiText(gatewayEui);
    if (gatewayEui == 0 || gatewayEui == invalidGatewayKey) {
        NRV_LOG_WARNING("GW:%s|PACKET-TX|FormJsonString called with empty or invalid gateway address",
                        gateway.c_str());
        return false;
    }
    const GatewayCandidate* entry = gateways.find(gatewayEui);
    if (entry == nullptr) {
        NRV_LOG_WARNING("GW:%s|PACKET-TX|Failed to find gateway", gateway.c_str());
        return false;
    }
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    if (plan == nullptr) {
        NRV_LOG_ERROR("GW:%s|PACKET-TX|No channel plan, cannot transmit", gateway.c_str());
        return false;
    }

    const Lora::RxWindowParameters parameters = plan->getRxWindowParameters(
        &device, frame.joinAccept, entry->frequency, entry->uplinkDatarate(), window);
    Json::Value txpk(Json::objectValue);
    const uint64_t time = transmitTime(*entry, device, frame, window, gateway);
    // Zero means "imme". tmst wraps at 32 bits: a time of 4,295,967,000 is sent as 999,704.
    if (time == 0) txpk["imme"] = true;
    else if (frame.gpsTime) txpk["tmms"] = static_cast<Json::UInt64>(time);
    else txpk["tmst"] = static_cast<Json::UInt64>(time % TMST_MODULUS);

    // Gateways reporting board and antenna get both back; the others get RF chain 0.
    if (entry->rxpkFormat == GatewayCandidate::FORMAT_BOARD_ANTENNA) {
        txpk["ant"] = entry->antenna;
        txpk["brd"] = entry->board;
    } else {
        txpk["rfch"] = 0;
    }
    txpk["ncrc"] = true;
    // A bandwidth of 0 from the plan marks FSK.
    const bool lora = parameters.bandwidth != 0;
    txpk["modu"] = lora ? "LORA" : "FSK";
    // FSK uses a numeric data rate with a deviation, and overrides the ncrc set above, so this
    // must follow it.
    if (parameters.spreadingFactor == Lora::FSK_SPREADING_FACTOR) {
        txpk["datr"] = FSK_DATARATE;
        txpk["fdev"] = FSK_DEVIATION;
        txpk["ncrc"] = false;
    } else {
        // Example: spreading factor 7 with bandwidth 125 gives "SF7BW125".
        txpk["datr"] = "SF" + std::to_string(parameters.spreadingFactor) + "BW" + std::to_string(parameters.bandwidth);
    }
    // Hz to MHz, so 868100000 becomes 868.1.
    txpk["freq"] = static_cast<double>(parameters.frequency) / 1000000.0;
    if (lora) txpk["codr"] = codingRateText(*entry);
    // The plan's maximum power for the chosen frequency, not the uplink's.
    txpk["powe"] = plan->getMaxTxPower(parameters.frequency);
    txpk["ipol"] = true;
    txpk["size"] = static_cast<Json::UInt64>(frame.length);
    // The receive window number, 1 or 2, goes out as given.
    txpk["twnd"] = window;
    txpk["appeui"] = device.session().appeui.text();
    txpk["deveui"] = device.session().deveui.text();
    txpk["gweui"] = gateway;
    txpk["data"] = base64Encode(frame.bytes, frame.length, true);
    output["txpk"] = txpk;
    return true;
}
