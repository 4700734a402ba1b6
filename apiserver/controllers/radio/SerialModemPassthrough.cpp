/*
 * Checks the modem pass-through line settings and offers their controller only when the system
 * reports both the cellular and the cellular PPP capabilities. Validation stops at the first
 * failing field, checking parity, baud rate, data bits, flow control and stop bits in that order.
 */
#include "controllers/radio/SerialModemPassthrough.h"

#include "controllers/radio/SerialModemPassthroughKeys.h"
#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

using namespace SerialModemPassthroughKeys;

SerialModemPassthrough::SerialModemPassthrough() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

SerialModemPassthrough::SerialModemPassthrough(const Json::Value& data)
    : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

SerialModemPassthrough::~SerialModemPassthrough() = default;

bool SerialModemPassthrough::doValidate() {
    const uint32_t maxText = NRV::API::Model::MAX_STRING_LENGTH;
    return validateString(KEY_PARITY, maxText) && validateUInt(KEY_BAUD_RATE) && validateUInt(KEY_DATA_BITS) &&
           validateString(KEY_FLOW_CONTROL, maxText) && validateUInt(KEY_STOP_BITS);
}

SerialModemPassthroughController::SerialModemPassthroughController()
    : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

SerialModemPassthroughController::~SerialModemPassthroughController() = default;

// Path and request are ignored, so the answer depends only on the board's capabilities.
bool SerialModemPassthroughController::isSupported(const std::string&, const Json::Value&) {
    const System system;
    return system.hasCapability(SystemRecord::CAPABILITY_CELL) &&
           system.hasCapability(SystemRecord::CAPABILITY_CELL_PPP);
}

}  // namespace GWX
}  // namespace NRV
