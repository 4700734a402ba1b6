#pragma once
// The cellular back-off timers (object collection "backOffTimers"): a master
// switch and one entry per carrier with its four timer lists. Entries marked
// "readOnly" come with the device and are protected by the controller.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

namespace BackOffTimerKeys {
inline const std::string NAME = "backOffTimers";
inline const std::string KEY_ENABLED = "enabled";
inline const std::string KEY_TIMERS = "timers";
inline const std::string KEY_CARRIER_NAME = "carrierName";
inline const std::string KEY_READ_ONLY = "readOnly";
inline const std::string KEY_DATA = "data";
inline const std::string KEY_DATA_RESET = "dataReset";
inline const std::string KEY_SMS = "sms";
inline const std::string KEY_MODEM_RESET = "modemReset";
}  // namespace BackOffTimerKeys

class BackOffTimers : public Model {
public:
    BackOffTimers();
    ~BackOffTimers() override;

    // Checks one carrier entry; on failure `error` holds the complaint.
    static bool validateTimer(const Json::Value& timer, int32_t& code, std::string& error);

protected:
    // The switch, then each entry in order with its carrier name unique.
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
