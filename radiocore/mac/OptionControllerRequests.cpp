#include "Lora/OptionControllerRequests.h"

#include "Lora/ChannelPlan.h"
#include "Util/ByteOrder.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

// `lora`.`key` as a whole number (a boolean counts as 0 or 1). False when the
// key is missing or holds no number.
bool readLoraNumber(const char* key, int64_t& value) {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject()) return false;
    const Json::Value& lora = config["lora"];
    if (!lora.isObject() || !lora.isMember(key)) return false;
    const Json::Value& item = lora[key];
    if (item.isBool()) {
        value = item.asBool() ? 1 : 0;
        return true;
    }
    if (item.isInt64()) {
        value = item.asInt64();
        return true;
    }
    if (item.isDouble() && item.asDouble() >= -9.0e18 && item.asDouble() <= 9.0e18) {
        value = static_cast<int64_t>(item.asDouble());
        return true;
    }
    return false;
}

int64_t loraNumber(const char* key, int64_t fallback) {
    int64_t value = fallback;
    return readLoraNumber(key, value) ? value : fallback;
}

// The RX1 delay of a device without other settings, in seconds.
constexpr int64_t DEFAULT_RX1_DELAY = 1;

// Without a configured maximum EIRP a device keeps its region's maximum
// power, or no limit at all (the top of the MaxEIRP table) without a plan.
int64_t defaultMaxEirp() {
    return Lora::currentChannelPlan != nullptr ? Lora::currentChannelPlan->getDeviceMaxTxPower() : 36;
}

}  // namespace

void DutyCycleController::buildCommand() { setParameter(0); }

void DutyCycleController::setParameter(uint32_t value) { command.data[1] = static_cast<uint8_t>(value); }

void RxParamSetupController::buildCommand() {
    int64_t rx2Frequency = 0;
    if (!readLoraNumber("rx2Frequency", rx2Frequency) || rx2Frequency <= 0) {
        // Sending a frequency of 0 would leave the device deaf in RX2.
        NRV_LOG_ERROR("RxParamSetupReq not built: no usable 'rx2Frequency' setting");
        return;
    }
    setParameter(static_cast<uint32_t>(rx2Frequency / 100) << 8);
}

void RxParamSetupController::setParameter(uint32_t value) {
    NRV_LOG_TRACE("Set RxParams %08x", value);
    uint64ToBytesLE(value, 4, command.data + 1);
}

void RxTimingSetupController::buildCommand() {
    setParameter(static_cast<uint8_t>(loraNumber("rx1Delay", DEFAULT_RX1_DELAY)));
}

void RxTimingSetupController::setParameter(uint32_t value) { command.data[1] = static_cast<uint8_t>(value); }

uint8_t TxParamSetupController::maxEirpIndex(uint8_t maxEirp) {
    static const uint8_t MAX_EIRP_DBM[16] = {8, 10, 12, 13, 14, 16, 18, 20, 21, 24, 26, 27, 29, 30, 33, 36};
    if (maxEirp > MAX_EIRP_DBM[15]) return maxEirp & 0x0F;
    uint8_t index = 0;
    while (MAX_EIRP_DBM[index] < maxEirp) ++index;
    return index;
}

void TxParamSetupController::buildCommand() {
    uint8_t parameter = maxEirpIndex(static_cast<uint8_t>(loraNumber("maxEIRP", defaultMaxEirp())));
    if (loraNumber("dwelltimeDown", 0) != 0) parameter |= 0x20;
    if (loraNumber("dwelltimeUp", 0) != 0) parameter |= 0x10;
    setParameter(parameter);
}

void TxParamSetupController::setParameter(uint32_t value) { command.data[1] = static_cast<uint8_t>(value); }
