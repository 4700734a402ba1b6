#include "controllers/radio/WifiScanner.h"

#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/StrictJson.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/WifiKeys.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const SCAN_SCRIPT = "/etc/init.d/wireless-conf";
const char* const SCAN_TOOL = "scanfold";
const char* const SAVED_NETWORKS_PATH = "/wifi/client/savedNetworks";
const char* const UNKNOWN = "unknown";

// Defaults of a summary that the access point's elements left open: every
// mode and cipher the client may try.
const char* const ANY_KEY_MANAGEMENT = "WPA-EAP WPA-PSK IEEE8021X NONE";
const char* const ANY_PAIRWISE = "CCMP TKIP";
const char* const ANY_GROUP = "CCMP TKIP WEP104 WEP40";
const char* const ALL_MODES = "ALL-MODES";

bool hasWord(const std::string& words, const std::string& word) {
    for (const std::string& field : Text::split(words, ' ')) {
        if (field == word) return true;
    }
    return false;
}

// The first blank-separated word; empty when there is none.
std::string firstWord(const std::string& words) {
    const std::vector<std::string> fields = Text::split(words, ' ');
    return fields.empty() ? std::string() : fields.front();
}

std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value& member = NRV::API::memberOrNull(node, key);
    return member.isString() ? member.asString() : std::string();
}

// The member's text, or "unknown" when the member is missing.
std::string textOrUnknown(const Json::Value& node, const std::string& key) {
    return NRV::API::findMember(node, key) != nullptr ? textOf(node, key) : UNKNOWN;
}

// Both members are texts and equal.
bool sameText(const Json::Value& left, const Json::Value& right, const std::string& key) {
    const Json::Value& one = NRV::API::memberOrNull(left, key);
    const Json::Value& other = NRV::API::memberOrNull(right, key);
    return one.isString() && other.isString() && one.asString() == other.asString();
}

// Key management, group and pairwise ciphers of one WPA information element
// ("rsn" or "wpa"); the mode the user sees is `family` and the first suite.
void takeCiphers(const Json::Value& element, const std::string& family, Json::Value& summary,
                 Json::Value& accessPoint) {
    if (!element.isObject()) return;
    if (element.isMember("authenticationSuites")) {
        const std::string suite = firstWord(textOf(element, "authenticationSuites"));
        summary["key_mgmt"] = "WPA-" + suite;
        accessPoint[WifiKeys::KEY_MODE] = family + "-" + suite;
    }
    if (element.isMember("groupCipher")) summary["group"] = element["groupCipher"];
    if (element.isMember("pairwiseCiphers")) summary["pairwise"] = element["pairwiseCiphers"];
}

}  // namespace

WifiScanner::WifiScanner() : ThreadNode("WifiScanner", Json::arrayValue, EXPIRY_EMPTY, false) {
    setRefreshPeriod(REFRESH_PERIOD_MS);
}

WifiScanner::~WifiScanner() {
    // The worker calls collect(): it must end before this object does.
    stop();
    wait();
}

Json::Value WifiScanner::collect() {
    // An expired list reads as empty, so it is never handed back. This read
    // asks for no further scan.
    const Json::Value previous = peekData();
    NRV_LOG_DEBUG("[WIFISCANNER] Starting Background Scan");
    const std::string line = NRV::System::shellCommand(SCAN_SCRIPT, {"scan"}) + " 2>&1 | " +
                             NRV::System::shellCommand(SCAN_TOOL, {"--stdin"}) + " 2>&1";
    std::string output;
    if (NRV::System::runShell(line, output) == -1) {
        NRV_LOG_WARNING("[WIFISCANNER] System call failed during scan.");
        return previous;
    }

    NRV_LOG_DEBUG("[WIFISCANNER] Parsing Results");
    Json::Value list(Json::arrayValue);
    std::string errors;
    if (!NRV::parseStrictJson(output, list, errors)) {
        NRV_LOG_WARNING("[WIFISCANNER] Error Parsing JSON [%s]", errors.c_str());
    }
    // Only an array is a list of access points; a tool that printed an
    // object or a half-read value leaves nothing usable.
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    for (const Json::Value& accessPoint : list) {
        NRV_LOG_DEBUG("[WIFISCANNER] Found Wifi AP [%s][%s]", textOrUnknown(accessPoint, "ssid").c_str(),
                      textOrUnknown(accessPoint, "mac").c_str());
    }
    annotateResults(list);
    NRV_LOG_DEBUG("[WIFISCANNER] Ending Background Scan");
    return list;
}

void WifiScanner::annotateResults(Json::Value& list) {
    if (!list.isArray() || list.empty()) return;
    // A copy taken under the database lock: requests may change the
    // settings while the scan runs.
    const Json::Value saved = Database::instance().query(SAVED_NETWORKS_PATH, Json::Value());
    for (Json::Value& accessPoint : list) {
        if (accessPoint.isObject()) annotateAccessPoint(saved, accessPoint);
    }
}

void WifiScanner::annotateAccessPoint(const Json::Value& savedNetworks, Json::Value& accessPoint) {
    using namespace WifiKeys;
    Json::Value summary(Json::objectValue);
    if (accessPoint.isMember("mac")) summary["mac"] = accessPoint["mac"];
    if (accessPoint.isMember(KEY_SSID)) summary[KEY_SSID] = accessPoint[KEY_SSID];
    const bool privacy = hasWord(textOf(accessPoint, "capability"), "Privacy");

    if (accessPoint.isMember("rsn")) {
        const bool withWpa = accessPoint.isMember("wpa");
        summary["proto"] = withWpa ? "WPA RSN" : "RSN";
        takeCiphers(accessPoint["rsn"], withWpa ? "WPA/WPA2" : "WPA2", summary, accessPoint);
    } else if (accessPoint.isMember("wpa")) {
        summary["proto"] = "WPA";
        takeCiphers(accessPoint["wpa"], "WPA", summary, accessPoint);
    } else if (accessPoint.isMember("eap")) {
        accessPoint[KEY_MODE] = "EAP - NOT SUPPORTED";
        summary["key_mgmt"] = "NONE";
    } else if (privacy) {
        accessPoint[KEY_MODE] = SECURITY_WEP;
        summary["key_mgmt"] = "NONE";
    } else {
        accessPoint[KEY_MODE] = SECURITY_NONE;
        summary["key_mgmt"] = "NONE";
    }

    if (!summary.isMember("key_mgmt")) {
        summary["key_mgmt"] = ANY_KEY_MANAGEMENT;
        accessPoint[KEY_MODE] = ALL_MODES;
    }
    if (!summary.isMember("pairwise")) summary["pairwise"] = ANY_PAIRWISE;
    if (!summary.isMember("group")) summary["group"] = ANY_GROUP;
    summary[KEY_MODE] = accessPoint[KEY_MODE];

    Json::Value name;
    if (savedNetworks.isArray()) {
        for (const Json::Value& network : savedNetworks) {
            // A later match wins.
            if (sameText(network, accessPoint, "mac") && network.isMember(KEY_NAME)) name = network[KEY_NAME];
        }
    }
    if (name.isNull()) {
        const Json::Value& wps = NRV::API::memberOrNull(accessPoint, "wps");
        if (accessPoint.isMember(KEY_SSID)) name = accessPoint[KEY_SSID];
        else if (wps.isObject() && wps.isMember("deviceName")) name = wps["deviceName"];
        else if (accessPoint.isMember("mac")) name = accessPoint["mac"];
        else name = UNKNOWN;
    }
    accessPoint[KEY_NAME] = name;
    summary[KEY_NAME] = name;
    accessPoint["summary"] = summary;
}

}  // namespace GWX
}  // namespace NRV
