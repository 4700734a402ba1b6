/*
 * Validates the serial port settings: the text and number fields first, then the port type against
 * what the board reports. A board with RS-232 and RS-485 takes any of the four types. A board with
 * only RS-232 takes RS-232 alone. A board without RS-232 takes any type.
 */
#include "controllers/radio/Serial.h"

#include "controllers/radio/SerialKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace SerialKeys;

namespace {

const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;

const char* const RS232_AND_RS485_ONLY = "Only RS-232, RS-485 and RS-485 half-duplex are supported by this model.";
const char* const RS232_ONLY = "Only RS-232 is supported by this model.";

}  // namespace

Serial::Serial() : Model(Builder(MODEL_NAME, COLLECTION).resolveDefaults()) {}

// Builds from the given data, so these checks can run on settings before they are stored.
Serial::Serial(const Json::Value& data) : Model(Builder(MODEL_NAME, COLLECTION).setDefaults(data)) {}

Serial::~Serial() = default;

bool Serial::doValidate() {
    if (!validateString(KEY_PARITY, MAX_TEXT) || !validateUInt(KEY_BAUD_RATE) || !validateUInt(KEY_DATA_BITS) ||
        !validateString(KEY_FLOW_CONTROL, MAX_TEXT) || !validateString(KEY_TYPE, MAX_TEXT))
        return false;

    // The electrical standards the board's transceiver offers; a board that
    // reports no RS-232 port leaves the choice open.
    const System system;
    const std::string type = NRV::API::memberOrNull(*this, KEY_TYPE).asString();
    // One System object answers both capability checks.
    if (system.hasCapability(SystemRecord::CAPABILITY_RS232)) {
        if (system.hasCapability(SystemRecord::CAPABILITY_RS485)) {
            if (type != TYPE_RS232 && type != TYPE_RS422 && type != TYPE_RS485 && type != TYPE_RS485_HALF)
                return fail(RS232_AND_RS485_ONLY, 400);
        } else if (type != TYPE_RS232) {
            return fail(RS232_ONLY, 400);
        }
    }

    // Stop bits and the two switches are checked only after the type has passed.
    return validateUInt(KEY_STOP_BITS) && validateBool(KEY_MODBUS) && validateBool(KEY_RS4XX_TERMINATION);
}

}  // namespace GWX
}  // namespace NRV
