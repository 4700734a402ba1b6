// SMS commands that act on the device: send an SMS, reboot, restart the
// network server, switch the cellular link or remote management, ping a host.
// Each answers by SMS. A change the settings refuse (or a class 3 APN force
// that fails) is told in the SMS and in the answer, and nothing is rebooted.
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/PingOutput.h"
#include "controllers/command/SmsReplyText.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/WanInfo.h"
#include "controllers/radio/Ppp.h"
#include "controllers/radio/RadioInterface.h"
#include "controllers/radio/Wifi.h"
#include "controllers/system/MaintenanceSettings.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

// The restart runs in the background, so its status tells only whether the shell launched it.
const char* const NETWORK_SERVER_SCRIPT = "/etc/init.d/radiocore";
// This is appended to a successful reply just before saveAndRestart runs.
const char* const REBOOTING = ". The device is rebooting now.";
// When resolveCarrier returns this carrier code, the APN goes through forceClass3Apn instead of
// into the PPP settings.
const char* const VERIZON = "vz";

// These are the fixed payload size and timeout in seconds for an SMS ping; the count is bounded by
// the two constants after them.
const unsigned SMS_PING_SIZE = 56;
const unsigned SMS_PING_TIMEOUT_SECONDS = 10;
const unsigned DEFAULT_PING_COUNT = 4;
const unsigned MAX_SMS_PING_COUNT = 20;

// The SMS command's arguments ("args"); anything but an array reads as none.
Json::Value smsArguments(const Json::Value& data) {
    // A missing "args", an "args" that is not an array, or a body that is not an object all give
    // an empty array, so the size checks in callers treat them as no arguments.
    const Json::Value* args = data.isObject() ? API::findMember(data, "args") : nullptr;
    return args != nullptr && args->isArray() ? *args : Json::Value(Json::arrayValue);
}

// An argument as text; a missing one reads as "".
std::string argumentAt(const Json::Value& args, Json::ArrayIndex index) {
    // An index past the end gives "", which callers read as an absent argument.
    return index < args.size() ? jsonText(args[index]) : std::string();
}

std::string styled(const Json::Value& value) { return value.toStyledString(); }

// The empty text is refused, and so is any sign or space.
bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The count of an SMS ping: the low 8 bits of a decimal count, 0 taken as
// the default and at most 20; the default for anything else (a count too
// long to read included).
unsigned smsPingCount(const std::string& text) {
    uint32_t value = 0;
    // A text of digits too large for a uint32_t fails Text::parse and falls back to the default of
    // 4.
    if (!isDigits(text) || !Text::parse(value, text)) return DEFAULT_PING_COUNT;
    // Only the low 8 bits count. For example, "300" becomes 44 and is then capped to 20, "256"
    // becomes 0 and so the default 4, and "5" stays 5.
    value &= 0xff;
    if (value == 0) return DEFAULT_PING_COUNT;
    return value >= MAX_SMS_PING_COUNT ? MAX_SMS_PING_COUNT : value;
}

// The key is wrapped under "accountKey" so that RemoteManagement::masked applies its masking to
// it.
std::string maskedAccountKey(const std::string& key) {
    Json::Value secret(Json::objectValue);
    secret["accountKey"] = key;
    return RemoteManagement::masked(secret)["accountKey"].asString();
}

// A missing key, or a node that is not an object, yields a reference to one static null value, so
// lookups can be chained safely, as member(member(ppp, "modem"), "fwSwitch") does.
const Json::Value& member(const Json::Value& node, const char* key) {
    static const Json::Value none;
    const Json::Value* found = node.isObject() ? API::findMember(node, key) : nullptr;
    return found != nullptr ? *found : none;
}

}  // namespace

void CommandController::sendSmsFromBody(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] cmdSMSSend");
    postToSmsOutbox(data, request);
}

void CommandController::restartThroughSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    // The reply is sent before the reboot is scheduled.
    sendSmsReply(data, request, {"Executing reboot."});
    NRV_LOG_INFO("[CMDCTRLR] Restarting system");
    scheduleReboot();
}

void CommandController::restartNetworkServerThroughSms(const Json::Value& data, const Json::Value& request,
                                                       const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] LNS Restart");
    // Any argument makes the command do nothing, with no reply sent.
    if (!smsArguments(data).empty()) return;
    const int status = System::runShell(System::shellCommand(NETWORK_SERVER_SCRIPT, {"restart"}) + " &");
    sendSmsReply(data, request, {status == 0 ? "LoRa Services restarted" : "Failed to restart LoRa Services"});
}

void CommandController::setCellularThroughSms(const Json::Value& data, const Json::Value& request,
                                              const std::string& argument) {
    const Json::Value args = smsArguments(data);
    NRV_LOG_INFO("[CMDCTRLR] SetCellular args:%s", NRV::Text::forLog(styled(args)).c_str());
    // More than two arguments, like an unknown action below, end the command without any reply.
    if (args.size() > 2) return;
    const std::string action = argumentAt(args, 0);
    const std::string apn = argumentAt(args, 1);
    Ppp ppp;
    std::string text;
    if (action == "enable") {
        ppp["enabled"] = true;
        text = "Cellular connection has been enabled";
    } else if (action == "disable") {
        ppp["enabled"] = false;
        text = "Cellular connection has been disabled";
    } else {
        return;
    }
    if (!apn.empty()) {
        StatisticsController statistics;
        // The radio statistics are refreshed so the carrier codes reflect the current SIM and
        // modem.
        statistics.setRefreshRadio(true);
        Json::Value radio;
        statistics.getRadioStats(radio, std::string(), Json::Value(Json::objectValue));
        // Missing members read as "" because member returns null for them.
        const std::string carrier =
            RadioInterface::resolveCarrier(jsonText(member(radio, "code")), jsonText(member(radio, "simCarrierCode")),
                                           jsonText(member(member(ppp, "modem"), "fwSwitch")));
        if (carrier == VERIZON) {
            Json::Value force(Json::objectValue);
            force["newApn"] = apn;
            forceClass3Apn(force, request, argument);
            // forceClass3Apn reports through `response`. On its error the SMS carries that text,
            // and the PPP settings are neither saved nor followed by a reboot.
            if (response.isError()) {
                sendSmsReply(data, request, {"ERROR: " + response.getErrorText()});
                return;
            }
        } else {
            // For any other carrier, the APN is stored with the PPP settings that are validated
            // below.
            ppp["modem"]["apnString"] = apn;
        }
        text += " and APN \"" + apn + "\" has been set";
    }
    // On a refusal, both the answer and the SMS carry the settings' error, and nothing is
    // rebooted.
    if (!ppp.validateAndSave()) {
        NRV_LOG_ERROR("[CMDCTRLR] SetCellular refused: %s", ppp.getError().c_str());
        response.setError(ppp.getError(), static_cast<uint32_t>(ppp.getErrorCode()));
        sendSmsReply(data, request, {"ERROR: " + ppp.getError()});
        return;
    }
    sendSmsReply(data, request, {text + REBOOTING});
    // saveAndRestart runs only after the success reply has been sent.
    saveAndRestart(data, request, argument);
}

void CommandController::setRemoteManagementThroughSms(const Json::Value& data, const Json::Value& request,
                                                      const std::string& argument) {
    RemoteManagement remoteManagement;
    const Json::Value args = smsArguments(data);
    const std::string action = argumentAt(args, 0);
    const std::string key = argumentAt(args, 1);
    // The account key is a secret: neither the log nor the stored reply
    // shows it.
    Json::Value logged = args;
    // Only the logged copy has its second argument masked; `args` itself keeps the key for
    // validation.
    if (logged.size() > 1) logged[1] = maskedAccountKey(key);
    NRV_LOG_INFO("[CMDCTRLR] Remote Management. args:%s", NRV::Text::forLog(styled(logged)).c_str());
    // Three or more arguments end the command silently, with no reply.
    if (args.size() >= 3) return;
    const bool validKey = API::isValidUuid(key);
    std::string text;
    if (action == "enable") {
        // Enabling requires a valid key; without one the command returns with no reply and nothing
        // saved.
        if (!validKey) return;
        remoteManagement["enabled"] = true;
        remoteManagement["accountKey"] = key;
        text = "Remote management has been enabled and account key " + maskedAccountKey(key) + " has been set";
    } else if (action == "disable") {
        remoteManagement["enabled"] = false;
        text = "Remote management has been disabled";
        // Disabling keeps the stored key unless a valid one is given with it.
        if (validKey) {
            remoteManagement["accountKey"] = key;
            text += " and account key " + maskedAccountKey(key) + " has been set";
        }
    } else {
        return;
    }
    if (!remoteManagement.validateAndSave()) {
        NRV_LOG_ERROR("[CMDCTRLR] Remote Management refused: %s", remoteManagement.getError().c_str());
        response.setError(remoteManagement.getError(), static_cast<uint32_t>(remoteManagement.getErrorCode()));
        sendSmsReply(data, request, {"ERROR: " + remoteManagement.getError()});
        return;
    }
    sendSmsReply(data, request, {text + REBOOTING});
    saveAndRestart(data, request, argument);
}

void CommandController::pingThroughSms(const Json::Value& data, const Json::Value& request, const std::string&) {
    const Json::Value args = smsArguments(data);
    NRV_LOG_INFO("[CMDCTRLR] SMS Ping args:%s", NRV::Text::forLog(styled(args)).c_str());
    // Zero arguments, or four or more, are answered with an error SMS, but `response` is left
    // unchanged.
    if (args.empty() || args.size() >= 4) {
        sendSmsReply(data, request, {"ERROR: incorrect arguments number"});
        return;
    }
    std::string word, interfaceWord = "ANY", countText, address;
    // One argument is the address. With two, a first argument made only of digits is the count,
    // and anything else is an interface word. Three arguments are read as interface, count and
    // address, for example "WIFI 5 host".
    if (args.size() == 1) {
        address = argumentAt(args, 0);
    } else if (args.size() == 2) {
        if (isDigits(argumentAt(args, 0))) {
            countText = argumentAt(args, 0);
        } else {
            word = argumentAt(args, 0);
            // The word is kept in `word` for the error texts and the reply, while the filtered
            // form drives the checks. An empty filtered form is refused below as an invalid
            // interface.
            interfaceWord = filterInterfaceName(word);
        }
        address = argumentAt(args, 1);
    } else {
        word = argumentAt(args, 0);
        interfaceWord = filterInterfaceName(word);
        countText = argumentAt(args, 1);
        address = argumentAt(args, 2);
    }
    NRV_LOG_DEBUG("[CMDCTRLR] count: %s intrface: %s address: %s", countText.c_str(), interfaceWord.c_str(),
                  address.c_str());

    std::string refusal;
    Json::Value scratch(Json::objectValue);
    scratch["ip"] = address;
    int32_t code = 200;
    std::string checkError;
    // The address checker lets the empty text through; a ping needs a host.
    if (address.empty() || !API::checkIpOrDomain(scratch, "ip", code, checkError)) {
        refusal = "ERROR: " + address + " is not valid address";
    } else if (interfaceWord.empty()) {
        refusal = "ERROR: " + word + " is not valid interface";
    } else if (!interfaceIsAvailable(interfaceWord)) {
        refusal = "ERROR: " + word + " is not available";
    }
    if (!refusal.empty()) {
        response.setError(refusal, 400);
        sendSmsReply(data, request, {refusal});
        return;
    }

    const unsigned count = smsPingCount(countText);
    // pingInterfaceName maps the filtered word, and bridgeInterfaceName gives the device that
    // runPing uses.
    const std::string device = bridgeInterfaceName(pingInterfaceName(interfaceWord));
    NRV_LOG_DEBUG("[CMDCTRLR] SMS Ping - ping method args: count: %u interface: %s address: %s", count,
                  device.c_str(), address.c_str());
    const Json::Value result = runPing(address, device, SMS_PING_SIZE, count, SMS_PING_TIMEOUT_SECONDS, false);
    NRV_LOG_DEBUG("[CMDCTRLR] pingResults: %s", NRV::Text::forLog(styled(result)).c_str());

    std::string line;
    int32_t errorCode = 200;
    std::string errorText;
    // A ping result holding an "error" string within the length limit is reported as an error line
    // instead of counters.
    if (API::checkString(result, "error", Model::MAX_STRING_LENGTH, errorCode, errorText)) {
        line = "ERROR: " + Text::trim(result["error"].asString());
    } else {
        // For example, with the word "WIFI" the reply starts "host ping results: (WIFI)
        // Transmitted (4) Received (4)"; without a word, the parentheses are left out.
        line = address + " ping results: " + (word.empty() ? std::string() : "(" + word + ")") + " Transmitted (" +
               jsonText(result["transmitted"]) + ") Received (" + jsonText(result["received"]) + ")";
        if (result.isMember("roundTrip")) {
            const Json::Value& roundTrip = result["roundTrip"];
            const auto field = [&roundTrip](const char* key) {
                // Each round-trip value is formatted with 3 decimals, and the three are joined as
                // min/avg/max.
                return formatFixed(static_cast<float>(roundTrip[key].asDouble()), 3);
            };
            line += " MIN/AVG/MAX (" + field("min") + "/" + field("avg") + "/" + field("max") + " ms)";
        }
        NRV_LOG_DEBUG("[CMDCTRLR] reply:%s", NRV::Text::forLog(line).c_str());
    }
    // The answer is a success even when the ping reported an error; the error travels in the
    // result and the SMS.
    response.setSuccess();
    response.setResult(result);
    sendSmsReply(data, request, {line});
}

bool CommandController::interfaceIsAvailable(const std::string& interfaceWord) {
    // "WIFI-AP" checks the access-point side of the Wi-Fi settings, and "WIFI" and "WIFI-WAN"
    // check the client side. Only a real JSON true counts as available.
    if (interfaceWord == "WIFI" || interfaceWord == "WIFI-WAN" || interfaceWord == "WIFI-AP") {
        const Wifi wifi;
        const Json::Value& side = member(wifi, interfaceWord == "WIFI-AP" ? "ap" : "client");
        const Json::Value& enabled = member(side, "enabled");
        return enabled.isBool() && enabled.asBool();
    }
    WanInfoController wanInfo;
    Json::Value wanRequest(Json::objectValue);
    // The WAN info is read with version 1 and an empty session, under the admin role.
    wanRequest["version"] = 1;
    wanRequest["session"] = "";
    const Json::Value& wans = wanInfo.get(NRV::API::UserRole::admin(), "waninfo", wanRequest).getResult()["wans"];
    NRV_LOG_DEBUG("[CMDCTRLR] waninfo:%s", NRV::Text::forLog(styled(wans)).c_str());
    // Only the cellular link is looked up; every other word matches the
    // entries that name no interface.
    const std::string searched = interfaceWord == "CELLULAR" ? "ppp0" : "";
    // Availability starts true, so a word with no matching entry, or a "wans" that is not an
    // array, counts as available.
    bool available = true;
    if (wans.isArray()) {
        for (const Json::Value& entry : wans) {
            if (jsonText(member(entry, "interface")) != searched) continue;
            const Json::Value& flag = member(entry, "available");
            // Every matching entry overwrites the flag, so the last match decides.
            available = flag.isBool() && flag.asBool();
        }
    }
    NRV_LOG_DEBUG("[CMDCTRLR] interfaceIsAvailable:%s (%i)", interfaceWord.c_str(), available ? 1 : 0);
    return available;
}

}  // namespace GWX
}  // namespace NRV
