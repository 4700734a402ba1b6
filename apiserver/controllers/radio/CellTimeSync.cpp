/*
 * Defines the cellular time sync model and its controller. The model accepts the stored object
 * only when "enabled" is a boolean and "pollingTime" is an unsigned number from 5 to 1440. The
 * controller adds nothing to the base controller.
 */
#include "controllers/radio/CellTimeSync.h"

#include <cstdint>
#include <string>

namespace NRV {
namespace GWX {

namespace {
const char* const NAME = "cellTimeSync";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_POLLING_TIME = "pollingTime";
const uint32_t MIN_POLLING_TIME = 5;
const uint32_t MAX_POLLING_TIME = 1440;
}  // namespace

CellTimeSync::CellTimeSync() : Model(Builder(NAME, NAME).resolveDefaults()) {}

CellTimeSync::~CellTimeSync() = default;

bool CellTimeSync::doValidate() {
    if (!validateUInt(KEY_POLLING_TIME) || !validateBool(KEY_ENABLED)) return false;
    const uint32_t pollingTime = (*this)[KEY_POLLING_TIME].asUInt();
    // Both bounds are inclusive: 5 and 1440 pass, while 4 fails with "[pollingTime] value is out
    // of range [5-1440]".
    if (pollingTime < MIN_POLLING_TIME || pollingTime > MAX_POLLING_TIME) {
        return fail("[" + std::string(KEY_POLLING_TIME) + "] value is out of range [" +
                    std::to_string(MIN_POLLING_TIME) + "-" + std::to_string(MAX_POLLING_TIME) + "]");
    }
    return true;
}

CellTimeSyncController::CellTimeSyncController() : Controller(Builder(NAME, NAME).build()) {}

CellTimeSyncController::~CellTimeSyncController() = default;

}  // namespace GWX
}  // namespace NRV
