// Wi-Fi: the checks of the settings with their texts, the saved-network
// helpers, the annotation of scanned access points, the chip facts by
// hardware version and the migration of older regions.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/radio/Wifi.h"
#include "controllers/radio/WifiController.h"
#include "controllers/radio/WifiScanner.h"

using NRV::GWX::Wifi;
using NRV::GWX::WifiController;
using NRV::GWX::WifiScanner;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

const char* const VALID = R"({
    "ap": {"networkMode": "bgn", "enabled": true, "maxClients": 10, "ssid": "gateway", "channel": "AUTO",
           "countryCode": "US", "beaconInterval": 100, "dtimInterval": 2, "rtsThreshold": 2347, "region": "USA",
           "security": {"mode": "WPA2-PSK", "algorithm": "AES", "psk": "secret-key"}},
    "client": {"enabled": true, "mode": "WAN", "savedNetworks": [
        {"name": "home", "ssid": "home-ssid", "security": {"mode": "WPA2-PSK", "psk": "p", "username": "", "password": ""}}]}
})";

const std::string CHANNEL_REFUSAL =
    "number channel must be from list [0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 34 36 40 44 48 52 56 60 64 100 104 108 112 "
    "116 120 124 128 132 136 140 149 153 157 161 165 184 188 192 196 ]";
const std::string SSID_REFUSAL =
    "ssid cannot contain ?, \", $, [, \\, ] and +, start with !, # or ; or exceed 32 characters in length.";

// VALID with one member (a "/"-separated path) replaced or, for a null
// value, removed.
Json::Value validWith(const std::string& path, const Json::Value& value) {
    Json::Value document = parseJson(VALID);
    Json::Value* node = &document;
    std::string rest = path;
    for (std::string::size_type slash; (slash = rest.find('/')) != std::string::npos; rest.erase(0, slash + 1)) {
        const std::string key = rest.substr(0, slash);
        node = key.find_first_not_of("0123456789") == std::string::npos ? &(*node)[std::stoi(key)] : &(*node)[key];
    }
    if (value.isNull()) node->removeMember(rest);
    else (*node)[rest] = value;
    return document;
}

TEST(WifiSettings, ChecksEveryMemberInOrderWithItsText) {
    const std::string ssid33(33, 'a');
    const struct {
        const char* path;
        Json::Value value;
        const char* error;  // "" when valid
    } cases[] = {
        {"ap/maxClients", 64, ""},
        {"ap/maxClients", 65, "[maxClients] can not be greater than 64"},
        {"ap/maxClients", -1, "[maxClients] must be an unsigned integer"},
        {"ap/channel", "0", ""},
        {"ap/channel", "13", ""},
        {"ap/channel", "165", ""},
        {"ap/channel", "15", CHANNEL_REFUSAL.c_str()},
        {"ap/channel", "200", CHANNEL_REFUSAL.c_str()},
        {"ap/channel", "auto", CHANNEL_REFUSAL.c_str()},
        {"ap/channel", "+13", CHANNEL_REFUSAL.c_str()},
        {"ap/channel", 13, "[channel] must be a string"},
        {"ap/ssid", "", ""},
        {"ap/ssid", ssid33, SSID_REFUSAL.c_str()},
        {"ap/ssid", "#net", SSID_REFUSAL.c_str()},
        {"ap/ssid", "a+b", SSID_REFUSAL.c_str()},
        {"ap/security/mode", "NONE", ""},
        {"ap/security/mode", "WPA/WPA2-PSK", ""},
        {"ap/security/mode", "wpa2-psk", "[mode] must be WEP, WPA-PSK, WPA2-PSK, or WPA/WPA2-PSK"},
        {"ap/security/algorithm", "TKIP+AES", ""},
        {"ap/security/algorithm", "CCMP", "[algorithm] must be TKIP, AES, or TKIP+AES"},
        {"ap/security/psk", std::string(251, 'k'), "[psk] can be a maximum of 250 characters"},
        {"ap/region", 7, ""},
        {"client/mode", "LAN", ""},
        {"client/mode", "lan", "[mode] must be LAN or WAN"},
        {"client/savedNetworks/0/ssid", "", "Saved Network SSID cannot be blank."},
        {"client/savedNetworks/0/ssid", "a?b", SSID_REFUSAL.c_str()},
        {"client/savedNetworks/0/security/password", 5, "[password] must be a string"},
        // A fault of the access point hides one of the client.
        {"client", Json::Value(), "[client] property is not set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + compactJson(c.value));
        Wifi model(validWith(c.path, c.value));
        EXPECT_EQ(c.error[0] == '\0', model.isValid());
        EXPECT_EQ(c.error, model.getError());
        if (c.error[0] != '\0') {
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
    Json::Value both = validWith("ap/maxClients", 65);
    both["client"]["mode"] = "lan";
    Wifi model(both);
    EXPECT_FALSE(model.isValid());
    EXPECT_EQ("[maxClients] can not be greater than 64", model.getError());
}

TEST(WifiSettings, SavedNetworksRefuseDuplicateNamesAndSsids) {
    const char* const stored = R"([{"name": "home", "ssid": "home-ssid", "security": {"mode": "", "psk": "",
                                    "username": "", "password": ""}}])";
    const struct {
        const char* name;
        const char* ssid;
        const char* error;
    } cases[] = {
        {"home", "other", "A Saved Network with the name [home] already exists."},
        {"office", "home", "Saved Network SSID [home] cannot match existing Saved Network name."},
        {"home-ssid", "other", "Saved Network name [home-ssid] cannot match existing Saved Network SSID."},
        {"office", "home-ssid", "Saved Network SSID [home-ssid] already exists."},
        {"office", "", "Saved Network SSID cannot be blank."},
        {"office", "office-ssid", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Wifi model(validWith("client/savedNetworks", parseJson(stored)));
        Json::Value network = parseJson(stored)[0];
        network["name"] = c.name;
        network["ssid"] = c.ssid;
        EXPECT_EQ(c.error[0] == '\0', model.addSavedNetwork(network));
        EXPECT_EQ(c.error, model.getError());
        EXPECT_EQ(c.error[0] == '\0' ? 2u : 1u, model["client"]["savedNetworks"].size());
    }

    Wifi model(validWith("client/savedNetworks", parseJson(stored)));
    Json::Value network = parseJson(stored)[0];
    network["ssid"] = "";
    EXPECT_FALSE(model.setSavedNetwork(0, network));
    network["ssid"] = "renamed";
    EXPECT_FALSE(model.setSavedNetwork(1, network)) << "past the end";
    EXPECT_EQ(1u, model["client"]["savedNetworks"].size());
    ASSERT_TRUE(model.setSavedNetwork(0, network));
    EXPECT_EQ("renamed", model["client"]["savedNetworks"][0]["ssid"].asString());
    EXPECT_FALSE(model.removeSavedNetwork(1));
    EXPECT_TRUE(model.removeSavedNetwork(0));
    ASSERT_TRUE(model.addSavedNetwork(network));
    model.clearSavedNetworks();
    EXPECT_EQ(parseJson("[]"), model["client"]["savedNetworks"]);
    EXPECT_TRUE(model.isValid());

    Wifi broken(parseJson(R"({"ap": {}, "client": "off"})"));
    EXPECT_FALSE(broken.addSavedNetwork(network)) << "no client object to add to";
    EXPECT_FALSE(broken.removeSavedNetwork(0));
    broken.clearSavedNetworks();
    EXPECT_EQ("off", broken["client"].asString());
}

TEST(WifiScanner, AnnotatesSecurityDefaultsAndNames) {
    const Json::Value saved = parseJson(R"([
        {"name": "first", "mac": "00:00:00:00:00:01"},
        {"name": "second", "mac": "00:00:00:00:00:01"},
        {"name": "no mac"}])");
    const struct {
        const char* label;
        const char* accessPoint;
        const char* annotated;
    } cases[] = {
        {"WPA and RSN", R"({"mac": "m", "ssid": "s", "rsn": {"authenticationSuites": "PSK 802.1X",
            "groupCipher": "CCMP", "pairwiseCiphers": "CCMP"}, "wpa": {}})",
         R"({"mode": "WPA/WPA2-PSK", "name": "s", "summary": {"mac": "m", "ssid": "s", "proto": "WPA RSN",
             "key_mgmt": "WPA-PSK", "group": "CCMP", "pairwise": "CCMP", "mode": "WPA/WPA2-PSK", "name": "s"}})"},
        {"RSN alone", R"({"ssid": "s", "rsn": {"authenticationSuites": "PSK"}})",
         R"({"mode": "WPA2-PSK", "name": "s", "summary": {"ssid": "s", "proto": "RSN", "key_mgmt": "WPA-PSK",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "WPA2-PSK", "name": "s"}})"},
        {"RSN without suites", R"({"ssid": "s", "rsn": {}})",
         R"({"mode": "ALL-MODES", "name": "s", "summary": {"ssid": "s", "proto": "RSN",
             "key_mgmt": "WPA-EAP WPA-PSK IEEE8021X NONE", "group": "CCMP TKIP WEP104 WEP40",
             "pairwise": "CCMP TKIP", "mode": "ALL-MODES", "name": "s"}})"},
        {"WPA alone", R"({"ssid": "s", "wpa": {"authenticationSuites": "PSK", "groupCipher": "TKIP"}})",
         R"({"mode": "WPA-PSK", "name": "s", "summary": {"ssid": "s", "proto": "WPA", "key_mgmt": "WPA-PSK",
             "group": "TKIP", "pairwise": "CCMP TKIP", "mode": "WPA-PSK", "name": "s"}})"},
        {"EAP", R"({"ssid": "s", "eap": true, "capability": "ESS Privacy"})",
         R"({"mode": "EAP - NOT SUPPORTED", "name": "s", "summary": {"ssid": "s", "key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "EAP - NOT SUPPORTED", "name": "s"}})"},
        {"privacy word", R"({"ssid": "s", "capability": "ESS Privacy"})",
         R"({"mode": "WEP", "name": "s", "summary": {"ssid": "s", "key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "WEP", "name": "s"}})"},
        {"privacy only as a whole word", R"({"ssid": "s", "capability": "ESS NoPrivacy"})",
         R"({"mode": "NONE", "name": "s", "summary": {"ssid": "s", "key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE", "name": "s"}})"},
        {"named by a saved MAC, the later wins", R"({"mac": "00:00:00:00:00:01", "ssid": "s"})",
         R"({"mode": "NONE", "name": "second", "summary": {"mac": "00:00:00:00:00:01", "ssid": "s",
             "key_mgmt": "NONE", "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE",
             "name": "second"}})"},
        {"named by the WPS device", R"({"mac": "m", "wps": {"deviceName": "printer"}})",
         R"({"mode": "NONE", "name": "printer", "summary": {"mac": "m", "key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE", "name": "printer"}})"},
        {"named by the MAC", R"({"mac": "m", "wps": {}})",
         R"({"mode": "NONE", "name": "m", "summary": {"mac": "m", "key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE", "name": "m"}})"},
        {"nothing to name it by", R"({})",
         R"({"mode": "NONE", "name": "unknown", "summary": {"key_mgmt": "NONE",
             "group": "CCMP TKIP WEP104 WEP40", "pairwise": "CCMP TKIP", "mode": "NONE", "name": "unknown"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value accessPoint = parseJson(c.accessPoint);
        Json::Value expected = parseJson(c.accessPoint);
        for (const std::string& key : parseJson(c.annotated).getMemberNames()) expected[key] = parseJson(c.annotated)[key];
        WifiScanner::annotateAccessPoint(saved, accessPoint);
        EXPECT_EQ(expected, accessPoint) << compactJson(accessPoint);
    }
}

TEST(WifiController, ChipFactsFollowTheHardwareVersion) {
    const struct {
        bool wifi;
        const char* hardware;
        const char* facts;
    } cases[] = {
        {true, "GWX-0.0", R"({"chipType": "wl12xx", "dual_band": false})"},
        {true, "GWX-0.1", R"({"chipType": "wl12xx", "dual_band": false})"},
        {true, "GWX-0.1.2", R"({"chipType": "rs9113", "dual_band": true})"},
        {true, "BRSGW3-1", R"({"chipType": "wl18xx", "dual_band": true})"},
        {true, "GWX7-0.1", R"({"chipType": "mt7622", "dual_band": false})"},
        {true, "GWX2", R"({"chipType": "mt7622", "dual_band": false})"},
        {true, "BRSAP-0.2", R"({"chipType": "rs9113", "dual_band": true})"},
        {false, "GWX7-0.1", R"({"chipType": "unknown"})"},
    };
    for (const auto& c : cases) {
        Json::Value answer(Json::objectValue);
        WifiController::addChipFacts(c.wifi, c.hardware, answer);
        EXPECT_EQ(parseJson(c.facts), answer) << c.hardware;
    }
}

TEST(WifiController, MigrationTakesTheOlderSettingsAndRenamesOldRegions) {
    const char* const newer = R"({"other": 1, "wifi": {"ap": {"region": "USA", "ssid": "new"}, "client": {}}})";
    const struct {
        const char* what;
        const char* destination;
        const char* delta;
        bool result;
        const char* expected;
    } cases[] = {
        {"no collection in the older layer", newer, R"({"gps": {}})", true, newer},
        {"Norway becomes Europe", newer, R"({"wifi": {"ap": {"region": "Norway"}}})", true,
         R"({"other": 1, "wifi": {"ap": {"region": "Europe", "ssid": "new"}, "client": {}}})"},
        {"France becomes Europe", newer, R"({"wifi": {"ap": {"region": "France", "ssid": "old"}}})", true,
         R"({"other": 1, "wifi": {"ap": {"region": "Europe", "ssid": "old"}, "client": {}}})"},
        {"All becomes USA", newer, R"({"wifi": {"ap": {"region": "All"}}})", true, newer},
        {"Europe stays", newer, R"({"wifi": {"ap": {"region": "Europe"}}})", true,
         R"({"other": 1, "wifi": {"ap": {"region": "Europe", "ssid": "new"}, "client": {}}})"},
        {"a type change is taken, unchecked", newer, R"({"wifi": {"client": {"enabled": "yes"}}})", true,
         R"({"other": 1, "wifi": {"ap": {"region": "USA", "ssid": "new"}, "client": {"enabled": "yes"}}})"},
        {"a newer layer without the collection", R"({"other": 1})", R"({"wifi": {"ap": {"region": "All"}}})", true,
         R"({"other": 1, "wifi": {"ap": {"region": "USA"}}})"},
        {"an older collection that is no object is refused", newer, R"({"wifi": ["x"]})", false, newer},
    };
    WifiController controller;
    for (const auto& c : cases) {
        Json::Value destination = parseJson(c.destination);
        EXPECT_EQ(c.result, controller.migrate(destination, parseJson(c.delta))) << c.what;
        EXPECT_EQ(parseJson(c.expected), destination) << c.what;
    }
}

}  // namespace
