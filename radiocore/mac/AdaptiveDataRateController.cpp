#include "Lora/AdaptiveDataRateController.h"

#include <algorithm>
#include <cstring>

#include "Lora/ChannelPlan.h"

void AdaptiveDataRateController::recordUplink(uint16_t, bool adrBit, uint8_t datarate, int16_t) {
    uplinkDatarate = datarate;
    pending = adrBit ? 1 : 0;
}

bool AdaptiveDataRateController::shouldSendLinkAdrReq() const { return customCommandSet != 0; }

void AdaptiveDataRateController::countTransmitOpportunity() {
    if (uplinksSinceRequest != NO_REQUEST_YET) ++uplinksSinceRequest;
}

bool AdaptiveDataRateController::isPending() const { return pending != 0 || customCommandSet != 0; }

void AdaptiveDataRateController::buildCommand() { setParameter(1); }

void AdaptiveDataRateController::setParameter(uint32_t value) {
    if (customCommandSet != 0) {
        command.length = std::min<uint16_t>(customCommandLength, SEQUENCE_CAPACITY);
        std::memcpy(command.data, customCommand, command.length);
        return;
    }
    command.length = LENGTH;
    command.data[0] = CID;
    const Lora::ChannelPlan* plan = Lora::currentChannelPlan;
    uint8_t mask[3] = {0xFF, 0xFF, 0x00};
    uint8_t powerIndex = 0;
    if (plan != nullptr) {
        plan->getLinkAdrChannelMask(mask);
        powerIndex = plan->getTxPowerIndex(static_cast<int8_t>(txPower));
    }
    if ((value >> 16) != 0) {
        mask[0] = static_cast<uint8_t>(value >> 16);
        mask[1] = static_cast<uint8_t>(value >> 24);
    }
    command.data[1] = static_cast<uint8_t>((uplinkDatarate << 4) | (powerIndex & 0x0F));
    command.data[2] = mask[0];
    command.data[3] = mask[1];
    command.data[4] = static_cast<uint8_t>((mask[2] & 0xF0) | (value & 0x0F));
    uplinksSinceRequest = 0;
}

void AdaptiveDataRateController::setCommandSequence(const uint8_t* bytes, std::size_t count) {
    customCommandLength = static_cast<uint8_t>(std::min(count, SEQUENCE_CAPACITY));
    if (customCommandLength > 0) std::memcpy(customCommand, bytes, customCommandLength);
    customCommandSet = customCommandLength > 0 ? 1 : 0;
}
