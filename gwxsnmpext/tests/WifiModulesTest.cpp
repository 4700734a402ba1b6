#include <gtest/gtest.h>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>

#include "ModuleTestSupport.h"
#include "NrvJsonDb.h"
#include "UnixSocketStandIn.h"
#include "nrv_router_mib_wifiap.h"
#include "nrv_router_mib_wificlient.h"

using namespace gwxsnmp;
using gwxsnmp::testing::scalar;
using TestJson::parseJson;

namespace {

// The largest 32-bit signed value, expected whenever no signal is reported.
const long NO_SIGNAL = 2147483647;

// `enabled` is JSON text, so one case can give a bool and another a string such as "on".
Json::Value clientAnswer(bool wifi, const char* enabled, const char* status, const char* signal = "-52 dBm") {
    Json::Value result;
    result["system_capabilities"]["wifi"] = wifi;
    // The text is wrapped in brackets and element 0 is taken, so any JSON value text parses the
    // same way.
    result["wifi"]["client"]["enabled"] = parseJson(std::string("[") + enabled + "]")[0];
    result["stats_iface_wlan0"]["status"] = status;
    result["stats_iface_wlan0"]["link"]["SSID"] = "HomeNet";
    result["stats_iface_wlan0"]["link"]["signal"] = signal;
    return result;
}

}  // namespace

// The statistics' status texts, and what the client's settings override.
TEST(WifiClientModule, ConnectionStatusGatesSsidAndSignal) {
    // "Connected" gives 4, "Connecting..." gives 3, and the three no-network texts give 2. The
    // "not enabled" text gives 1, and an empty status gives 0. A disabled setting forces 1 even
    // while the statistics say Connected. A string setting or a missing wifi capability gives 0
    // for both enabled and connection.
    const struct {
        bool wifi;
        const char* enabled;
        const char* status;
        long enabledValue;
        long connection;
    } cases[] = {
        {true, "true", "Connected", 1, 4},
        {true, "true", "Connecting...", 1, 3},
        {true, "true", "Not connected", 1, 2},
        {true, "true", "No available network", 1, 2},
        {true, "true", "No saved networks", 1, 2},
        {true, "true", "Wifi client is not enabled", 1, 1},
        {true, "true", "", 1, 0},
        {true, "false", "Connected", 2, 1},
        {true, "\"on\"", "Connected", 0, 0},
        {false, "true", "Connected", 0, 0},
    };
    const auto& scalars = wificlientmib::scalars();
    for (const auto& c : cases) {
        const Json::Value result = clientAnswer(c.wifi, c.enabled, c.status);
        // SSID and signal are expected only at connection value 4; otherwise they are empty text
        // and NO_SIGNAL.
        const bool connected = c.connection == 4;
        EXPECT_MIB_EQ(MibValue::integer(c.enabledValue), scalar(scalars, "nrvWiFiClientEnabled", result)) << c.status;
        EXPECT_MIB_EQ(MibValue::integer(c.connection), scalar(scalars, "nrvWiFiClientConnStatus", result)) << c.status;
        EXPECT_MIB_EQ(MibValue::octets(connected ? "HomeNet" : ""), scalar(scalars, "nrvWiFiClientSSID", result))
            << c.status;
        EXPECT_MIB_EQ(MibValue::integer(connected ? -52 : NO_SIGNAL), scalar(scalars, "nrvWiFiClientSignal", result))
            << c.status;
    }
}

// A leading integer is read and any text after it is ignored. A leading space, an empty text or a
// non-number gives NO_SIGNAL. 4294967295 (2^32 − 1) is expected as -1.
TEST(WifiClientModule, SignalTexts) {
    const struct {
        const char* signal;
        long value;
    } cases[] = {{"-52 dBm", -52}, {"-7", -7}, {"12 dBm extra", 12}, {"", NO_SIGNAL}, {"weak", NO_SIGNAL},
                 {" -52 dBm", NO_SIGNAL}, {"4294967295 dBm", -1}};
    for (const auto& c : cases) {
        const Json::Value result = clientAnswer(true, "true", "Connected", c.signal);
        EXPECT_MIB_EQ(MibValue::integer(c.value), scalar(wificlientmib::scalars(), "nrvWiFiClientSignal", result))
            << c.signal;
    }
}

TEST(WifiApModule, SettingsNeedTheWifiCapability) {
    const Json::Value result = parseJson(R"({"system_capabilities": {"wifi": true},
        "wifi": {"ap": {"enabled": true, "ssid": "Gateway-AP", "security": {"mode": "WPA/WPA2-PSK"}}}})");
    const auto& scalars = wifiapmib::scalars();
    EXPECT_MIB_EQ(MibValue::integer(1), scalar(scalars, "nrvWiFiApEnabled", result));
    EXPECT_MIB_EQ(MibValue::octets("Gateway-AP"), scalar(scalars, "nrvWiFiApSsid", result));
    // "WPA/WPA2-PSK" is expected as 5.
    EXPECT_MIB_EQ(MibValue::integer(5), scalar(scalars, "nrvWiFiApSecurityMode", result));

    const struct {
        const char* mode;
        long value;
    } modes[] = {{"NONE", 1}, {"WEP", 2}, {"WPA-PSK", 3}, {"WPA2-PSK", 4}, {"wpa2-psk", 4}, {"OPEN", 0}};
    for (const auto& c : modes) {
        // Each case starts again from the unchanged answer, so only the mode differs.
        Json::Value changed = result;
        changed["wifi"]["ap"]["security"]["mode"] = c.mode;
        EXPECT_MIB_EQ(MibValue::integer(c.value), scalar(scalars, "nrvWiFiApSecurityMode", changed)) << c.mode;
    }

    Json::Value noWifi = result;
    // With the capability false, all three scalars fall back to 0 or empty, even though the
    // settings are still present.
    noWifi["system_capabilities"]["wifi"] = false;
    EXPECT_MIB_EQ(MibValue::integer(0), scalar(scalars, "nrvWiFiApEnabled", noWifi));
    EXPECT_MIB_EQ(MibValue::octets(""), scalar(scalars, "nrvWiFiApSsid", noWifi));
    EXPECT_MIB_EQ(MibValue::integer(0), scalar(scalars, "nrvWiFiApSecurityMode", noWifi));
}

TEST(WifiApModule, EnabledGetterFollowsTheQuery) {
    // A still clock: every read below falls in one cache period.
    const StillUptime uptime;
    long value = -1;
    // `value` stays untouched here; only the false return is checked.
    EXPECT_FALSE(nrvWiFiApEnabled(value));  // no API on the socket yet

    const std::string socket = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
    ASSERT_TRUE(NRV::Paths::makeDirectories(socket.substr(0, socket.rfind('/'))));
    NRV::Testing::UnixSocketStandIn api(socket);
    ASSERT_TRUE(api.isListening());
    api.answer(200, R"({"code": 200, "result": {"system_capabilities": {"wifi": true}, "wifi": {"ap": {"enabled": false}}}})");
    ASSERT_TRUE(nrvWiFiApEnabled(value));
    // An access point with "enabled": false is read as 2.
    EXPECT_EQ(2, value);
    ASSERT_EQ(1u, api.targets().size());
    // One request for both the capability and the wifi settings shows that the getter reads them
    // in a single query.
    EXPECT_EQ("/api?fields=system/capabilities,wifi", api.targets()[0]);
}
