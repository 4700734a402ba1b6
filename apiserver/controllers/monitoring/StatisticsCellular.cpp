// Cellular statistics: the radio record, its firmware upgrade, the SIM, the
// PDP contexts, the PPP link and the DNS servers of the WAN side. Everything
// but the radio record (cached by the radio interface) is read afresh.
#include <string>
#include <vector>

#include "controllers/monitoring/CellularLinkFiles.h"
#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/Dns.h"
#include "controllers/radio/SystemRadio.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/StrictJson.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "nrv/io/ICellularRadio.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::IO::ICellularRadio;

// How long a GET with "apply": "now" waits for each radio node.
const uint32_t RADIO_WAIT_MS = 10000;

// Board paths of the PPP link state; readBoardText maps each one with Paths::map before reading
// it.
const char* const PPP_INTERFACE = "ppp0";
const char* const PPP_STATUS_FILE = "/var/run/pppstatus.pid";
const char* const PPP_UP_SINCE_FILE = "/var/run/pppisup-ppp0.sec";
const char* const PPP_ADDRESS_FILE = "/var/run/ppp-ppp0.pid";
const char* const PPP_RESOLVER_FILE = "/var/run/resolv_ppp0.conf";
const char* const PPP_SYSFS_FOLDER = "/sys/class/net/ppp0/";
const char* const WAN_RESOLVER_FILE = "/var/run/wan_resolv.conf";
const char* const UPTIME_FILE = "/proc/uptime";
const char* const LINK_UP_TEXT = "PPP Link is up";

// Run through the shell; each must print JSON, or the query fails.
const char* const SIM_STATUS_COMMAND = "cellctl --sim-status";
const char* const PDP_CONTEXTS_COMMAND = "cellctl --pdp-conf-static";
const char* const SIM_STATUS_FAILED = "Unable to determine the SIM card status";
const char* const PDP_CONTEXTS_FAILED = "Unable to determine the list of configured PDP contexts";

// The product whose radio lists a 2G mode it cannot use on battery power.
const char* const BATTERY_AP_HARDWARE = "BRSAP-0.2";
// Matched with its trailing comma, so stripTwoGMode removes "2g," as three characters, and a final
// "2g" with no comma stays.
const char* const TWO_G_MODE = "2g,";

// A request member as the query string carries it: a text, or a boolean
// spelled out; anything else reads as empty.
std::string requestText(const Json::Value& request, const std::string& key) {
    // For example, {"radioStatsLast": true} and {"radioStatsLast": "true"} both read as "true",
    // while a number reads as "".
    const Json::Value* member = NRV::API::findMember(request, key);
    if (member == nullptr) return std::string();
    if (member->isString()) return member->asString();
    if (member->isBool()) return member->asBool() ? "true" : "false";
    return std::string();
}

// A radio member as text; members that are no scalar read as empty.
std::string radioText(const Json::Value& radio, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(radio, key);
    // asString turns numbers and booleans into text; null, objects and arrays read as empty.
    if (member == nullptr || member->isNull() || member->isObject() || member->isArray()) return std::string();
    return member->asString();
}

bool radioFlag(const Json::Value& radio, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(radio, key);
    if (member == nullptr) return false;
    if (member->isBool()) return member->asBool();
    // A number counts as set when it is non-zero; a string such as "true" reads as false.
    if (member->isNumeric()) return member->asDouble() != 0;
    return false;
}

std::string radioNumber(const Json::Value& radio, const std::string& key) {
    const Json::Value* member = NRV::API::findMember(radio, key);
    // A missing member is passed to numberToString as a null value.
    return NRV::API::Model::numberToString(member != nullptr ? *member : Json::Value());
}

std::string readBoardText(const char* boardPath, bool& found) {
    std::string content;
    // `found` tells a missing file from an empty one; both return an empty text.
    found = NRV::System::readFile(Paths::map(boardPath), content);
    return found ? content : std::string();
}

std::string readBoardText(const char* boardPath) {
    bool found = false;
    return readBoardText(boardPath, found);
}

Json::Value textArray(const std::vector<std::string>& texts) {
    Json::Value array(Json::arrayValue);
    for (const std::string& text : texts) array.append(text);
    return array;
}

// The JSON a cellctl query prints (its text in `output`); false, with the
// error logged, when the tool fails or prints something else.
// `query` names the query in the log line of a failed run, `parsing` opens
// the one of output that is no JSON.
bool runRadioQuery(const char* command, const char* query, const char* parsing, std::string& output,
                   Json::Value& value) {
    const int status = NRV::System::runShell(command, output);
    // A non-zero exit status fails before the output is parsed.
    if (status != 0) {
        NRV_LOG_ERROR("%s failed to execute command: [%s], [%d]", query, command, status);
        return false;
    }
    std::string errors;
    Json::Value parsed;
    if (!parseStrictJson(output, parsed, errors)) {
        NRV_LOG_ERROR("%s as JSON [%s]", parsing, NRV::Text::forLog(output).c_str());
        return false;
    }
    // `value` is assigned only on success, so a failed query leaves the caller's value as it was.
    value = parsed;
    return true;
}

// The battery-powered access point cannot use 2G although its radio lists it.
bool dropsTwoGMode() {
    const System system;
    const Json::Value* hardware = NRV::API::findMember(system, SystemRecord::KEY_HARDWARE_VERSION);
    // Both the hardware version and the "battery" capability must match; a missing or non-string
    // version means no stripping.
    return hardware != nullptr && hardware->isString() && hardware->asString() == BATTERY_AP_HARDWARE &&
           system.hasCapability("battery");
}

void stripModes(Json::Value& modes) {
    if (!modes.isString()) return;
    std::string text = modes.asString();
    StatisticsController::stripTwoGMode(text);
    modes = text;
}

}  // namespace

void StatisticsController::stripTwoGMode(std::string& modes) {
    const std::size_t found = modes.find(TWO_G_MODE);
    // Only the first occurrence goes: "2g,3g,4g" becomes "3g,4g", while "3g,2g" has no "2g," and
    // stays as it is.
    if (found != std::string::npos) modes.erase(found, 3);
}

void StatisticsController::getRadioStats(Json::Value& answer, const std::string& subPath,
                                         const Json::Value& request) {
    RadioInterface& radio = SystemRadio::instance();
    // With refreshFlag set, the radio is refreshed before it is read; waitFlag chooses a 10 s wait
    // per node over none.
    if (refreshFlag) radio.refresh();
    // Only "true", as text or as a boolean, sets getRadioInfo's third argument.
    const bool fresh = requestText(request, "radioStatsLast") == "true";
    answer = radio.getRadioInfo(waitFlag ? RADIO_WAIT_MS : 0, subPath, fresh);

    // For the whole record, the modes member is stripped in place; for the modes subpath, the
    // answer itself is the string.
    if (subPath.empty()) {
        Json::Value* modes = NRV::API::findMember(answer, RADIO_KEY_SUPPORTED_CELLULAR_MODES);
        if (modes != nullptr && modes->isString() && dropsTwoGMode()) stripModes(*modes);
    } else if (subPath == RADIO_KEY_SUPPORTED_CELLULAR_MODES && answer.isString() && dropsTwoGMode()) {
        stripModes(answer);
    }
}

void StatisticsController::getRadioFwuStatus(Json::Value& answer, const std::string&, const Json::Value&) {
    NRV_LOG_INFO("[CMDCTRLR] Getting firmware upgrade status");
    if (SystemRadio::instance().getFirmwareUpgradeStatus(answer)) {
        response.setSuccess();
        response.setResult(answer);
        return;
    }
    // On failure the call may leave a message in answer; anything but a string gives an empty
    // message, still with 400.
    response.setError(answer.isString() ? answer.asString() : std::string(), 400);
}

void StatisticsController::getRadioSimStatus(Json::Value& answer, const std::string&, const Json::Value&) {
    NRV_LOG_DEBUG("[CMDCTRL] Getting radioSimStatus");
    std::string output;
    if (!runRadioQuery(SIM_STATUS_COMMAND, "[CMDCTRL] radioSimStatus",
                       "[CMDCTRL] Error parsing SIM status request result", output, answer)) {
        response.setError(SIM_STATUS_FAILED, 500);
        return;
    }
    response.setSuccess();
    response.setResult(answer);
}

void StatisticsController::getPdpContextStats(Json::Value& answer, const std::string& subPath,
                                              const Json::Value&) {
    NRV_LOG_DEBUG("[STATS] Getting radioPdpConfStatic");
    std::string output;
    Json::Value contexts;
    if (!runRadioQuery(PDP_CONTEXTS_COMMAND, "[STATS] radioPdpConfStatic",
                       "[STATS] Error parsing the list of configured PDP contexts", output, contexts)) {
        response.setError(PDP_CONTEXTS_FAILED, 500);
        return;
    }
    // The subpath selects a node of the parsed contexts; a subpath that matches nothing is logged
    // with the full output and answered with 404.
    const Json::Value* node = NRV::API::findJsonNode(contexts, Json::Value(), subPath);
    if (node == nullptr) {
        NRV_LOG_ERROR("[STATS] Error processing subpath [%s] for JSON [%s]", NRV::Text::forLog(subPath).c_str(),
                      NRV::Text::forLog(output).c_str());
        response.setError("PDP context [" + subPath + "] data not found", 404);
        return;
    }
    answer = *node;
}

void StatisticsController::getPppStats(Json::Value& answer) {
    answer["link"] = Text::trim(readBoardText(PPP_STATUS_FILE));
    // The link counts as up only when the status file contains "PPP Link is up"; a missing file
    // reads as empty, so the link is down.
    const bool linkUp = answer["link"].asString().find(LINK_UP_TEXT) != std::string::npos;

    std::string output;
    const int status = NRV::System::execute("ifconfig", {PPP_INTERFACE}, output);
    if (status == 0) {
        parseIfconfig(output, answer);
    } else if (linkUp) {
        NRV_LOG_ERROR("[STATS] Error Code [%d] while running cmd: ifconfig ppp0", status);
        NRV_LOG_ERROR("[STATS] Error String [%s]", NRV::Text::forLog(output).c_str());
    }
    // The flags are read when the link is up or the interface's sysfs folder exists.
    if (linkUp || NRV::System::fileExists(Paths::map(PPP_SYSFS_FOLDER))) getInterfaceFlags(PPP_INTERFACE, answer);

    int64_t upSince = 0;
    bool found = false;
    const std::string upSinceText = Text::trim(readBoardText(PPP_UP_SINCE_FILE, found));
    // A missing or unparsable up-since value counts as 0.
    if (!found || !Text::parse(upSince, upSinceText)) upSince = 0;

    // The radio record is read with the third argument false, where getRadioStats lets the request
    // set it.
    const Json::Value radio = SystemRadio::instance().getRadioInfo(waitFlag ? RADIO_WAIT_MS : 0, "", false);
    answer["cellularMode"] = radioText(radio, ICellularRadio::KEY_CELL_MODE);
    answer["roaming"] = radioFlag(radio, ICellularRadio::KEY_ROAMING);
    answer["rssi"] = radioNumber(radio, ICellularRadio::KEY_RSSI);
    answer["rssiDbm"] = radioNumber(radio, ICellularRadio::KEY_RSSIDBM);
    answer["number"] = radioText(radio, ICellularRadio::KEY_MDN);
    answer["tower"] = radioText(radio, ICellularRadio::KEY_CID);
    answer["areaCode"] = radioText(radio, ICellularRadio::KEY_LAC);
    answer["timestamp"] = radioText(radio, "timestamp");
    // "expired" appears only when the radio sets it; otherwise any earlier value in answer is
    // removed.
    if (radioFlag(radio, "expired"))
        answer["expired"] = true;
    else
        answer.removeMember("expired");

    // Every address starts as NOT_ACQUIRED, and applyAddressLines below can overwrite the ones the
    // address file holds.
    for (const char* member : {"localIp", "remoteIp", "localIp6", "remoteIp6"})
        answer[member] = CellularLinkFiles::NOT_ACQUIRED;

    uint64_t systemUptime = 0;
    const bool uptimeKnown = CellularLinkFiles::parseSystemUptime(readBoardText(UPTIME_FILE), systemUptime);
    // When /proc/uptime cannot be read or parsed, the uptime is 0.
    answer["uptime"] = Json::UInt64(
        uptimeKnown ? CellularLinkFiles::linkUptime(linkUp, upSince, systemUptime) : 0);

    CellularLinkFiles::applyAddressLines(readBoardText(PPP_ADDRESS_FILE), answer);
    // The PPP resolver file's nameservers, as a JSON array of strings.
    answer["dnsServers"] = textArray(CellularLinkFiles::readNameservers(readBoardText(PPP_RESOLVER_FILE)));
}

void StatisticsController::getDnsServers(Json::Value& answer, const std::string&, const Json::Value&) {
    std::vector<std::string> servers;
    {
        // The Dns model lives only in this block; an empty primary or secondary entry is skipped.
        const Dns dns;
        for (const std::string& server : {dns.getPrimary(), dns.getSecondary()})
            if (!server.empty()) servers.push_back(server);
    }
    // The WAN resolver file is read only when the Dns settings give no server at all.
    if (servers.empty()) servers = CellularLinkFiles::readNameservers(readBoardText(WAN_RESOLVER_FILE));
    answer["servers"] = textArray(servers);
}

}  // namespace GWX
}  // namespace NRV
