/*
 * Battery history settings: a model whose check covers only the types of its three keys, and a
 * controller offered only where the system reports the battery capability.
 */
#include "controllers/radio/Battery.h"

#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

namespace {
const char* const NAME = "battery";
const char* const KEY_HISTORY_ENABLED = "historyEnabled";
const char* const KEY_HISTORY_PERIOD = "historyPeriod";
const char* const KEY_HISTORY_INTERVAL = "historyInterval";
}  // namespace

Battery::Battery() : Model(Builder(NAME, NAME).resolveDefaults()) {}

Battery::~Battery() = default;

bool Battery::doValidate() {
    return validateBool(KEY_HISTORY_ENABLED) && validateUInt(KEY_HISTORY_PERIOD) && validateUInt(KEY_HISTORY_INTERVAL);
}

BatteryController::BatteryController() : Controller(Builder(NAME, NAME).build()) {}

BatteryController::~BatteryController() = default;

bool BatteryController::isSupported(const std::string&, const Json::Value&) {
    // A fresh System is built on each call.
    return System().hasCapability(SystemRecord::CAPABILITY_BATTERY);
}

}  // namespace GWX
}  // namespace NRV
