// Class 3 APN commands of radios on the Verizon network: asking the network
// for the APN again, or setting one. The board's scripts do the work in the
// background; their lock file tells that an earlier run is still going.
#include <cstdint>
#include <string>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/PppKeys.h"
#include "controllers/radio/RadioInterface.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// While this file exists, an earlier run of either script is still going, and both commands refuse
// to start another.
const char* const LOCK_FILE = "/var/run/vzw-reset-class3-apn.lock";
const char* const RESET_SCRIPT = "vzw-reset-class3-apn";
const char* const FORCE_SCRIPT = "vzw-force-class3-apn";
const char* const KEY_NEW_APN = "newApn";
const char* const NOT_RETRIEVED = "Failed to retrieve APN from the Verizon network. ";
const char* const NOT_SET = "Failed to set the new Verizon Class 3 APN value. ";

// The radio record as the statistics read it, collected anew.
Json::Value readRadioRecord() {
    StatisticsController statistics;
    statistics.setRefreshRadio(true);
    Json::Value record;
    statistics.getRadioStats(record, "", Json::Value());
    return record;
}

// A member of the radio record as text: strings as they are, integers in
// decimal, anything else (missing included) empty.
std::string recordText(const Json::Value& record, const char* key) {
    const Json::Value& value = API::memberOrNull(record, key);
    if (value.isString()) return value.asString();
    // An integer member such as an rssi of 23 becomes "23".
    if (value.isInt64()) return Text::format(value.asInt64());
    return std::string();
}

bool runInProgress() { return NRV::System::fileExists(Paths::map(LOCK_FILE)); }

}  // namespace

void CommandController::resetClass3Apn(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Radio Reset Class 3 APN (Verizon)");
    const Json::Value record = readRadioRecord();
    const std::string code = recordText(record, "code");
    // Only these two radio codes take the command; any other code, or a missing one, is answered
    // 400 before anything else is checked.
    if (code != "TZH5" && code != "W9R2") {
        response.setError("This command is not supported on this radio", 400);
        return;
    }
    // The checks run in a fixed order: radio code, SIM carrier, lock file, registration, then
    // signal. The first check that fails gives the answer.
    if (recordText(record, "simCarrierCode") != "vz") {
        response.setError("This command is available for Verizon network only", 400);
        return;
    }
    if (runInProgress()) {
        response.setError(std::string(NOT_RETRIEVED) + "The previous attempt is not yet finished.", 400);
        return;
    }
    const std::string registration = recordText(record, "netreg");
    NRV_LOG_INFO("[CMDCTRLR] Network Reg [%s]", NRV::Text::forLog(registration).c_str());
    if (registration != "REGISTERED" && registration != "ROAMING") {
        response.setError(std::string(NOT_RETRIEVED) + "Radio modem is not registered on network.", 400);
        return;
    }
    const std::string rssiText = recordText(record, "rssi");
    NRV_LOG_INFO("[CMDCTRLR] Rssi [%s]", rssiText.c_str());
    int32_t rssi = 0;
    // The RSSI must parse as an integer above 10. For example, "11" passes, while "10", an empty
    // text or a non-numeric text is refused.
    if (!Text::parse(rssi, rssiText) || rssi <= 10) {
        response.setError(std::string(NOT_RETRIEVED) + "Signal quality (RSSI) level is less than 10.", 400);
        return;
    }
    // The script runs in the background with its output thrown away. The command answers with the
    // success that doAdd set before calling it, without waiting for the script's result.
    NRV::System::runShell(NRV::System::shellCommand(RESET_SCRIPT, {}) + " > /dev/null 2>&1 &");
}

void CommandController::forceClass3Apn(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Radio Force Class 3 APN (Verizon)");
    const Json::Value& newApn = API::memberOrNull(data, KEY_NEW_APN);
    // A missing or non-string value and an empty string get different messages.
    if (!newApn.isString()) {
        response.setError("Invalid [newApn] value: newApn shall be a non-empty string", 400);
        return;
    }
    if (newApn.asString().empty()) {
        response.setError("Invalid [newApn] value: Verizon forbids empty APN values", 400);
        return;
    }
    // The stored PPP settings give the modem's firmware switch. When it is missing or not a
    // string, it is passed on as empty.
    const Ppp ppp;
    const Json::Value record = readRadioRecord();
    const Json::Value& switchSetting = API::memberOrNull(API::memberOrNull(ppp, PppKeys::KEY_MODEM), PppKeys::KEY_FW_SWITCH);
    const std::string firmwareSwitch = switchSetting.isString() ? switchSetting.asString() : std::string();
    // The carrier is resolved from the radio code, the SIM carrier and the firmware switch
    // together, not from the SIM carrier alone as the reset does.
    if (RadioInterface::resolveCarrier(recordText(record, "code"), recordText(record, "simCarrierCode"),
                                       firmwareSwitch) != "vz") {
        response.setError("This command is only available for Verizon.", 400);
        return;
    }
    if (runInProgress()) {
        response.setError(std::string(NOT_SET) + "The previous attempt is not yet finished", 400);
        return;
    }
    std::string output;
    // The new APN is passed to the background launcher as its own argument. Only a non-zero exit
    // status turns the answer into 500, and the captured output is not used.
    if (NRV::System::execute("nrv-exec-bg", {FORCE_SCRIPT, newApn.asString()}, output) != 0) {
        response.setError(std::string(NOT_SET) + "Internal error", 500);
    }
}

}  // namespace GWX
}  // namespace NRV
