/*
 * Validates the back-off timer collection: first the switch and the list type, then each carrier
 * entry's fields. A map from carrier name to first index catches repeated names.
 */
#include "controllers/radio/BackOffTimers.h"

#include <map>

#include "core/FieldValidators.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace BackOffTimerKeys;

BackOffTimers::BackOffTimers() : Model(Builder(NAME, NAME).resolveDefaults()) {}

BackOffTimers::~BackOffTimers() = default;

bool BackOffTimers::validateTimer(const Json::Value& timer, int32_t& code, std::string& error) {
    using namespace NRV::API;
    // The six checks run in this order and stop at the first failure, which sets code and error.
    return checkString(timer, KEY_CARRIER_NAME, MAX_STRING_LENGTH, code, error) &&
           checkBool(timer, KEY_READ_ONLY, code, error) && checkArray(timer, KEY_DATA, code, error) &&
           checkArray(timer, KEY_DATA_RESET, code, error) && checkArray(timer, KEY_SMS, code, error) &&
           checkArray(timer, KEY_MODEM_RESET, code, error);
}

bool BackOffTimers::doValidate() {
    if (!validateBool(KEY_ENABLED) || !validateArray(KEY_TIMERS)) return false;
    // validateArray has just passed, so the member is taken as present.
    const Json::Value& timers = *NRV::API::findMember(*this, KEY_TIMERS);
    std::map<std::string, Json::ArrayIndex> firstIndex;
    for (Json::ArrayIndex i = 0; i < timers.size(); ++i) {
        int32_t code = 0;
        std::string complaint;
        if (!validateTimer(timers[i], code, complaint)) {
            // The entry's index goes in front of the complaint, e.g. "[timers][2]: ...".
            return fail("[" + KEY_TIMERS + "][" + std::to_string(i) + "]: " + complaint, code);
        }
        const std::string carrier = timers[i][KEY_CARRIER_NAME].asString();
        const auto earlier = firstIndex.find(carrier);
        // Example: carriers A, B, A fail at index 2 with a message naming index 0.
        if (earlier != firstIndex.end()) {
            return fail("The carrier name " + carrier + " already exists at index " +
                        std::to_string(earlier->second));
        }
        firstIndex.emplace(carrier, i);
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
