// The default PPP settings: the default layer's collection adapted to the
// cellular radio the board carries and to the device's mode.
#include <nrv/Logger.h>
#include <nrv/System.h>

#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

using namespace PppKeys;

namespace {

const char* const RADIO_TOOL = "cellctl";
const char* const RADIO_TYPE_LTE = "LTE";
const char* const ALWAYS_DIAL_NUMBER = "*99***3#";

// A radio query's answer without the line break the tool ends it with.
bool queryRadio(const std::string& option, std::string& answer) {
    answer.clear();
    const int status = NRV::System::execute(RADIO_TOOL, {option}, answer);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (!answer.empty() && answer.back() == '\r') answer.pop_back();
    return status == 0;
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Settings that some LTE radio models always need.
void adaptToLteModel(Json::Value& defaults) {
    std::string model;
    if (queryRadio("--model", model)) {
        if (model == "LE910-SVG" || model == "LE910-SV1" || model == "LE910-NA1") {
            NRV_LOG_WARNING("PPP| %s Radios always return *99***3# for default dial number", model.c_str());
            defaults[KEY_MODEM][KEY_DIAL_NUMBER] = ALWAYS_DIAL_NUMBER;
        } else if (model == "LE910C4-NF") {
            NRV_LOG_WARNING("PPP| %s Radios use \"AT&T Compatible\" firmware by default", model.c_str());
            defaults[KEY_MODEM][KEY_FW_SWITCH] = CARRIER_ATT;
        }
    }
    if (startsWith(model, "LE910")) {
        defaults[KEY_DIVERSITY] = true;
        NRV_LOG_WARNING("PPP| LE910 Radios always have diversity enabled");
    } else if (startsWith(model, "LE866")) {
        defaults[KEY_DIVERSITY] = true;
        NRV_LOG_WARNING("PPP| LE866 Radios always have diversity enabled");
    } else if (startsWith(model, "EG95") || startsWith(model, "EG25")) {
        defaults[KEY_DIVERSITY] = true;
        NRV_LOG_WARNING("PPP| Quectel LTE Radios always have diversity enabled");
    } else if (startsWith(model, "CB610L")) {
        defaults[KEY_DIVERSITY] = true;
        NRV_LOG_WARNING("PPP| Sequans LTE Radio always have diversity enabled");
    } else if (startsWith(model, "ME910")) {
        defaults[KEY_DIVERSITY] = false;
        NRV_LOG_WARNING("PPP| ME910 Radios always have diversity disabled");
    }
}

}  // namespace

Json::Value Ppp::getDefaults() {
    Json::Value defaults = Database::getDefaultCollection(COLLECTION);
    // Members are set below; anything but an object has none to set.
    if (!defaults.isObject()) return defaults;
    std::string type;
    if (queryRadio("--type", type) && type == RADIO_TYPE_LTE) adaptToLteModel(defaults);
    const System system;
    if (system.getMode() == System::ROUTER && system.hasCapability(SystemRecord::CAPABILITY_CELL_WWAN))
        defaults[KEY_PROTOCOL] = PROTOCOL_WWAN;
    return defaults;
}

}  // namespace GWX
}  // namespace NRV
