/*
 * Decides when a device should get a LinkADRReq and builds its bytes. recordUplink stores each
 * uplink's frame counter and SNR in the history, and raises transmit power back to the plan
 * maximum after an SNR jump or a slow uplink. shouldSendLinkAdrReq reads that history.
 * setParameter, reached through buildCommand, writes the command and restarts the opportunity
 * count that countTransmitOpportunity advances. A byte sequence given to setCommandSequence
 * replaces the computed command, both when deciding and when building. Lora::currentChannelPlan is
 * read on every call and may be null.
 */
#include "Lora/AdaptiveDataRateController.h"

#include <algorithm>
#include <cstring>

#include "Lora/ChannelPlan.h"

namespace {

// Margins in 0.1 dB: above GOOD_SNR the device may lower its power; a jump
// of more than SNR_JUMP over the average brings it back to full power.
constexpr int32_t GOOD_SNR = 30;
constexpr int32_t SNR_JUMP = 45;
// FSK carries no SNR; it counts as a clear link.
constexpr int16_t FSK_SNR = 200;
// Datarate 7 is FSK on the list-based plans: power is never stepped there.
constexpr uint8_t FSK_DATARATE = 7;
// More than this many transmit opportunities lie between two requests.
constexpr uint16_t OPPORTUNITIES_BETWEEN_REQUESTS = 3;
constexpr uint8_t MINIMUM_COUNT_FOR_POWER_STEP = 6;

// True only when a plan exists and its next lower power differs from the given one. At the lowest
// step getLowerTxPower returns its input, so no further step is offered.
bool canLowerPower(int16_t power) {
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    return plan != nullptr && plan->getLowerTxPower(static_cast<int8_t>(power)) != power;
}

}  // namespace

void AdaptiveDataRateController::recordUplink(uint16_t frameCounter, bool adrBit, uint8_t datarate, int16_t snr) {
    uplinkDatarate = datarate;
    // pending follows the ADR bit of the latest uplink only, so an uplink without the bit
    // withdraws an earlier request unless a custom sequence is set.
    pending = adrBit ? 1 : 0;
    // A negative upperDatarate means not set yet. The first uplink fills it from the configured
    // ADR maximum, and later uplinks keep that value.
    if (upperDatarate < 0) upperDatarate = static_cast<int8_t>(adrMaxDatarate());
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // This fixed 20 dB stands for any FSK uplink, so FSK never pulls the history toward a low
    // datarate.
    if (plan != nullptr && plan->getDatarateParameters(datarate).spreadingFactor == Lora::FSK_SPREADING_FACTOR)
        snr = FSK_SNR;
    history.add(frameCounter, snr);
    // The average already includes this uplink. Example: average 50 and last 100 (0.1 dB units)
    // give a jump of 50, which is more than 45, so power returns to the device maximum. An uplink
    // below the upper datarate also does this.
    if (plan != nullptr && (history.getLastSnr() - history.getAverageSnr() > SNR_JUMP || datarate < upperDatarate))
        txPower = plan->getDeviceMaxTxPower();
}

bool AdaptiveDataRateController::shouldSendLinkAdrReq() const {
    if (customCommandSet != 0) return true;
    if (!isPending()) return false;
    const bool requestAllowed = uplinksSinceRequest > OPPORTUNITIES_BETWEEN_REQUESTS;
    const uint8_t target = history.selectDatarate();
    // Power-step case: the target is not FSK, both the last and average SNR are above 3 dB, more
    // than six entries sit at the target, and a lower power exists. A request is then due even
    // when the device already sends at the target.
    if (target != FSK_DATARATE && history.getLastSnr() > GOOD_SNR && history.getAverageSnr() > GOOD_SNR &&
        history.countAt(target) > MINIMUM_COUNT_FOR_POWER_STEP && canLowerPower(txPower))
        return requestAllowed;
    // Otherwise a request is only worth sending to raise the datarate.
    return uplinkDatarate < target && requestAllowed;
}

void AdaptiveDataRateController::countTransmitOpportunity() {
    // The NO_REQUEST_YET marker stays until the first command is built, because only setParameter
    // sets the count to zero.
    if (uplinksSinceRequest != NO_REQUEST_YET) ++uplinksSinceRequest;
}

bool AdaptiveDataRateController::isPending() const { return pending != 0 || customCommandSet != 0; }

// 1 puts no mask in the upper 16 bits, so the plan's mask is used, and puts 1 in the low nibble of
// the last byte (NbTrans).
void AdaptiveDataRateController::buildCommand() { setParameter(1); }

void AdaptiveDataRateController::setParameter(uint32_t value) {
    if (customCommandSet != 0) {
        // A custom sequence is copied as is, up to SEQUENCE_CAPACITY. This path leaves
        // uplinksSinceRequest unchanged.
        command.length = std::min<uint16_t>(customCommandLength, SEQUENCE_CAPACITY);
        std::memcpy(command.data, customCommand, command.length);
        return;
    }
    command.length = LENGTH;
    command.data[0] = CID;
    const uint8_t target = history.selectDatarate();
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    // Used when there is no plan: channels 0 to 15 enabled and the control byte zero.
    uint8_t mask[3] = {0xFF, 0xFF, 0x00};
    if (plan != nullptr) plan->getLinkAdrChannelMask(mask);
    // Each command built at the upper datarate with a good link lowers txPower by one more step,
    // and the device stays there until recordUplink restores full power. canLowerPower also makes
    // sure plan is non-null before it is used here.
    if (target == upperDatarate && history.getLastSnr() > GOOD_SNR && history.getAverageSnr() > GOOD_SNR &&
        target != FSK_DATARATE && canLowerPower(txPower))
        txPower = plan->getLowerTxPower(static_cast<int8_t>(txPower));
    const uint8_t powerIndex = plan != nullptr ? plan->getTxPowerIndex(static_cast<int8_t>(txPower)) : 0;
    // value can carry a channel mask in its upper 16 bits. Example: 0xF0FF0001 gives mask bytes
    // 0xFF and 0xF0 and NbTrans 1.
    if ((value >> 16) != 0) {
        mask[0] = static_cast<uint8_t>(value >> 16);
        mask[1] = static_cast<uint8_t>(value >> 24);
    }
    // DataRate goes in the high nibble and the TXPower index in the low nibble. Example: target 5
    // with index 2 gives 0x52.
    command.data[1] = static_cast<uint8_t>((target << 4) | (powerIndex & 0x0F));
    command.data[2] = mask[0];
    command.data[3] = mask[1];
    // The upper bits (ChMaskCntl) come from the plan's third mask byte, and the low nibble comes
    // from value.
    command.data[4] = static_cast<uint8_t>((mask[2] & 0xF0) | (value & 0x0F));
    uplinksSinceRequest = 0;
}

void AdaptiveDataRateController::setCommandSequence(const uint8_t* bytes, std::size_t count) {
    // Longer input is cut to SEQUENCE_CAPACITY. A count of zero turns custom mode off and keeps
    // the earlier bytes.
    customCommandLength = static_cast<uint8_t>(std::min(count, SEQUENCE_CAPACITY));
    if (customCommandLength > 0) std::memcpy(customCommand, bytes, customCommandLength);
    customCommandSet = customCommandLength > 0 ? 1 : 0;
}
