// Statistics of the Wi-Fi client ("wlan0") and of the Wi-Fi access point
// ("wlan1"): the interface counters, the regulatory country, the client's
// link and state, and the stations associated with the access point, read
// afresh from the wireless tools on every call.
#include <vector>

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/StatisticsController.h"
#include "controllers/network/InterfaceStatus.h"
#include "controllers/network/NetworkInterfaces.h"
#include "controllers/radio/Wifi.h"
#include "controllers/radio/WifiKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonFile.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const CLIENT_INTERFACE = "wlan0";
const char* const AP_INTERFACE = "wlan1";
const char* const CHANNELS_FILE = "/etc/api/wifi_channels.json";
const char* const NO_BRIDGE = "--";
const char* const LINK = "link";
const char* const CLIENTS = "clients";
const char* const STATUS = "status";
const char* const SIGNAL_AVERAGE = "signal_avg";
// A line of "iwpriv wlan1 stat" that describes one station.
const size_t STATION_STAT_FIELDS = 19;
const size_t STATION_STAT_SIGNAL = 6;

// Runs a tool; its exit status, with the two error lines when it fails.
int runTool(const std::string& program, const std::vector<std::string>& arguments, std::string& output) {
    output.clear();
    const int status = NRV::System::execute(program, arguments, output);
    if (status != 0) {
        std::string line = program;
        for (const std::string& argument : arguments) line += " " + argument;
        NRV_LOG_ERROR("[STATS] Error Code [%d] while running cmd: %s", status, NRV::Text::forLog(line).c_str());
        NRV_LOG_ERROR("[STATS] Error String [%s]", NRV::Text::forLog(output).c_str());
    }
    return status;
}

// "iw <interface> link" parsed into a value of its own; null when it fails.
Json::Value readClientLink() {
    std::string output;
    if (runTool("iw", {CLIENT_INTERFACE, "link"}, output) != 0) return Json::Value();
    NRV_LOG_TRACE("[STATS] Client Enabled");
    NRV_LOG_TRACE("[STATS] iw result: %s", NRV::Text::forLog(output).c_str());
    Json::Value parsed(Json::objectValue);
    StatisticsController::parseIwStations(output, parsed);
    return parsed;
}

void readCountryCode(Json::Value& answer) {
    std::string output;
    if (runTool("iw", {"reg", "get"}, output) == 0) StatisticsController::parseCountryCode(output, answer);
}

std::string textMember(const Json::Value& node, const std::string& key) {
    const Json::Value& member = NRV::API::memberOrNull(node, key);
    return member.isString() ? member.asString() : std::string();
}

// The blank-separated words of a line without the empty ones.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> found;
    for (const std::string& field : Text::split(line, ' ')) {
        if (!field.empty()) found.push_back(field);
    }
    return found;
}

void dropNullLink(Json::Value& answer) {
    const Json::Value* link = NRV::API::findMember(answer, LINK);
    if (link != nullptr && link->isNull()) answer.removeMember(LINK);
}

// The client state from the settings and what the tools reported.
std::string clientStatus(const Json::Value& answer) {
    const Json::Value* link = NRV::API::findMember(answer, LINK);
    if (link == nullptr) return "No available network";
    if (link->isNull()) return "Not connected";
    // A link the tool's output did not describe tells nothing of the
    // connection: the same as no report at all.
    if (!link->isObject()) return "No available network";
    const bool connected = !textMember(answer, "ip").empty() && !textMember(*link, "SSID").empty();
    return connected ? "Connected" : "Connecting...";
}

// Replaces "signal_avg" of the stations that "iwpriv wlan1 stat" lists
// after its "MAC AID ..." header.
void readDriverSignals(Json::Value& answer) {
    std::string output;
    if (runTool("iwpriv", {AP_INTERFACE, "stat"}, output) != 0) return;
    bool headerSeen = false;
    for (const std::string& line : Text::split(output, '\n')) {
        const std::vector<std::string> fields = words(Text::replace(line, "\t", " "));
        if (!headerSeen) {
            if (fields.size() >= 2 && fields[0] == "MAC") headerSeen = fields[1] == "AID";
            continue;
        }
        if (fields.size() != STATION_STAT_FIELDS) continue;
        answer[CLIENTS][fields[0]][SIGNAL_AVERAGE] = fields[STATION_STAT_SIGNAL] + " dBm";
    }
}

}  // namespace

void StatisticsController::getWifiStats(Json::Value& answer, const std::string&) {
    std::string output;
    if (NI::interfaceExists(CLIENT_INTERFACE)) {
        if (runTool("ifconfig", {CLIENT_INTERFACE}, output) == 0) parseIfconfig(output, answer);
        getInterfaceFlags(CLIENT_INTERFACE, answer);
    }
    readCountryCode(answer);

    const Wifi settings;
    const Json::Value& client = NRV::API::memberOrNull(settings, WifiKeys::KEY_CLIENT);
    if (!NRV::API::isTrueMember(client, WifiKeys::KEY_ENABLED)) {
        answer[STATUS] = "Wifi client is not enabled";
        return;
    }
    if (runTool("iw", {CLIENT_INTERFACE, "link"}, output) == 0) {
        NRV_LOG_TRACE("[STATS] Client Enabled");
        NRV_LOG_TRACE("[STATS] iw result: %s", NRV::Text::forLog(output).c_str());
        parseIwStations(output, answer);
    }
    const Json::Value& saved = NRV::API::memberOrNull(client, WifiKeys::KEY_SAVED_NETWORKS);
    answer[STATUS] = saved.isArray() && !saved.empty() ? clientStatus(answer) : "No saved networks";
    dropNullLink(answer);
}

void StatisticsController::getWifiApStats(Json::Value& answer, const std::string&) {
    const std::string bridge = getInterfaceBridge(AP_INTERFACE);
    readCountryCode(answer);

    Json::Value channelList;
    if (NRV::API::readJsonFile(CHANNELS_FILE, channelList, "")) {
        answer["availableWifiChannels"] = channelList;
    } else {
        NRV_LOG_ERROR("[STATS] %s is missing", CHANNELS_FILE);
    }

    const Wifi settings;
    if (!NRV::API::isTrueMember(NRV::API::memberOrNull(settings, WifiKeys::KEY_AP), WifiKeys::KEY_ENABLED)) {
        answer[STATUS] = "Wifi ap is not enabled";
    }

    std::string output;
    if (!NI::interfaceExists(AP_INTERFACE)) {
        NRV_LOG_ERROR("[STATS] wlan1 is not available");
    } else if (runTool("ifconfig", {AP_INTERFACE}, output) == 0) {
        // A bridged interface has no address of its own: its bridge's
        // address stays, its own counters replace the bridge's.
        std::string bridged;
        if (bridge != NO_BRIDGE && runIfconfig(bridge, bridged)) parseIfconfig(bridged, answer);
        parseIfconfig(output, answer);
        getInterfaceFlags(AP_INTERFACE, answer);

        if (runTool("iw", {AP_INTERFACE, "station", "dump"}, output) == 0) {
            NRV_LOG_TRACE("[STATS] AP Enabled");
            NRV_LOG_TRACE("[STATS] iw result: %s", NRV::Text::forLog(output).c_str());
            parseIwStations(output, answer);
            Json::Value* clients = NRV::API::findMember(answer, CLIENTS);
            if (clients != nullptr && clients->isObject()) {
                // The device's own interfaces are no stations of its access point.
                for (const char* own : {CLIENT_INTERFACE, AP_INTERFACE}) {
                    clients->removeMember(Text::toLowerCase(InterfaceStatus::getMacAddress(own)));
                }
                if (NRV::API::isTrueMember(NRV::API::memberOrNull(settings, WifiKeys::KEY_CLIENT),
                                           WifiKeys::KEY_ENABLED)) {
                    const Json::Value link = NRV::API::memberOrNull(readClientLink(), LINK);
                    const std::string linked = textMember(link, "mac");
                    if (!linked.empty()) clients->removeMember(linked);
                }
            }
        }

        const System system;
        const std::string hardware = textMember(system, SystemRecord::KEY_HARDWARE_VERSION);
        if (Text::startsWith(hardware, "GWX7") || Text::startsWith(hardware, "GWX2")) readDriverSignals(answer);
    }
    dropNullLink(answer);
}

void StatisticsController::parseCountryCode(const std::string& output, Json::Value& answer) {
    const std::vector<std::string> fields = Text::split(output, ':');
    if (fields.size() < 2) return;
    const std::vector<std::string> words = Text::split(fields[0], ' ');
    answer[WifiKeys::KEY_COUNTRY_CODE] = words.size() > 1 ? words[1] : std::string();
}

void StatisticsController::parseIwStations(const std::string& output, Json::Value& answer) {
    if (output.empty() || output.find("Not connected.") != std::string::npos) {
        answer[LINK] = Json::Value();
        return;
    }
    const std::vector<std::string> lines = Text::split(output, '\n');
    const bool clientMode = Text::startsWith(output, "Connected");
    if (clientMode) {
        const std::vector<std::string> first = Text::split(lines.front(), ' ');
        answer[LINK] = Json::Value(Json::objectValue);
        answer[LINK]["mac"] = first.size() > 2 ? first[2] : std::string();
    } else if (!Text::startsWith(output, "Station")) {
        answer[LINK] = "Error reading wlan0 stats";
    }

    std::string station;
    for (size_t i = clientMode ? 1 : 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("Station") != std::string::npos) {
            NRV_LOG_DEBUG("[STATS] %s", NRV::Text::forLog(line).c_str());
            const std::vector<std::string> fields = Text::split(line, ' ');
            station = fields.size() > 1 ? fields[1] : std::string();
            continue;
        }
        if (Text::trim(line).empty()) continue;
        const std::vector<std::string> fields = Text::split(line, ':');
        if (fields.size() < 2) continue;
        const std::string name = Text::replace(Text::trim(fields[0]), " ", "_");
        const std::string value = Text::trim(fields[1]);
        if (clientMode) {
            answer[LINK][name] = value;
        } else if (!station.empty()) {
            // Lines before the first station, or of a station without an
            // address, belong to no station.
            answer[CLIENTS][station][name] = value;
        }
    }
}

}  // namespace GWX
}  // namespace NRV
