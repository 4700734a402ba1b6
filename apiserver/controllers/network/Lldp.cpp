/*
 * Validates the "lldp" settings: the enable flag, the system name and description texts, and the
 * two transmit timers within their ranges. LldpController serves the entry point through the base
 * controller.
 */
#include "controllers/network/Lldp.h"

#include <string>

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "lldp";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_SYS_NAME = "sysName";
const char* const KEY_SYS_DESCR = "sysDescr";
const char* const KEY_TX_INTERVAL = "txInterval";
const char* const KEY_TX_HOLD = "txHold";
// The ranges of the LLDP MIB.
const uint32_t MIN_TX_INTERVAL = 5;
const uint32_t MAX_TX_INTERVAL = 32768;
const uint32_t MIN_TX_HOLD = 2;
const uint32_t MAX_TX_HOLD = 10;

// Reads through asString, so it is called only after validateString has accepted the value.
bool holdsQuote(const Json::Value& text) { return text.asString().find('"') != std::string::npos; }

}  // namespace

Lldp::Lldp() : Model(Builder(NAME, NAME).resolveDefaults()) {}

Lldp::Lldp(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Lldp::~Lldp() = default;

bool Lldp::doValidate() {
    if (!validateBool(KEY_ENABLED) || !validateString(KEY_SYS_NAME, MAX_STRING_LENGTH) ||
        !validateString(KEY_SYS_DESCR, MAX_STRING_LENGTH) || !validateUInt(KEY_TX_INTERVAL)) {
        return false;
    }
    // The agent's configuration quotes these texts.
    if (holdsQuote((*this)[KEY_SYS_NAME])) return fail("Illegal symbol \" in the System Name");
    if (holdsQuote((*this)[KEY_SYS_DESCR])) return fail("Illegal symbol \" in the System Description");
    const uint32_t interval = (*this)[KEY_TX_INTERVAL].asUInt();
    // Both bounds are inclusive: 5 and 32768 pass, 4 fails.
    if (interval < MIN_TX_INTERVAL || interval > MAX_TX_INTERVAL) {
        return fail("bad [txInterval] property, out of range (5-32768).");
    }
    // txHold is checked only after the interval has passed, so a bad interval hides a bad hold.
    if (!validateUInt(KEY_TX_HOLD)) return false;
    const uint32_t hold = (*this)[KEY_TX_HOLD].asUInt();
    if (hold < MIN_TX_HOLD || hold > MAX_TX_HOLD) return fail("bad [txHold] property, out of range (2-10).");
    return true;
}

LldpController::LldpController() : Controller(Builder(NAME, NAME).build()) {}

LldpController::~LldpController() = default;

}  // namespace GWX
}  // namespace NRV
