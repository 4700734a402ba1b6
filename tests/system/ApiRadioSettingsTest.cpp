// Auto dial-out, back-off timers, battery and cellular time sync through the
// web server as a logged-in administrator: the devices that serve them, the
// auto dial-out legacy files that the legacy synchronisation writes, the
// protected read-only carrier entries and the refusal texts.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiRadioSettingsCases {

using namespace NRV::Testing;

const char* const UNSUPPORTED = "device does not support this feature";

// Two carriers are written into the configuration before each test. Entry 0 is read-only and entry
// 1 is writable. The back-off test relies on these indexes in its paths, and the duplicate-name
// refusal names index 1. It also compares a later GET with this text parsed, so every refusal must
// leave these carriers untouched.
const char* const TIMERS = R"({"enabled": true, "timers": [
  {"carrierName": "Carrier A", "readOnly": true, "data": [60, 120], "dataReset": [], "sms": [], "modemReset": []},
  {"carrierName": "Carrier B", "readOnly": false, "data": [30], "dataReset": [], "sms": [], "modemReset": []}
]})";

// The device the configuration describes.
struct Device {
    // Both flags default to true, so the main fixture's device serves auto dial-out and battery;
    // the bare-device fixture turns both off.
    bool cellPpp = true;
    bool battery = true;
};

// An administrator session whose board configuration gets the Device's capabilities and the TIMERS
// collection in db.json.
class ApiRadioSettings : public LoggedInApi {
protected:
    // The Device is held const for the fixture's life and must be set here because prepareRoot
    // reads it.
    explicit ApiRadioSettings(const Device& device = Device()) : m_device(device) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base preparation failed fatally, db.json may not be there to read.
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value& capabilities = configuration["system"]["capabilities"];
        // The cell capability is on for every Device, so cellTimeSync is served on both fixtures.
        capabilities["cell"] = true;
        capabilities["cellPpp"] = m_device.cellPpp;
        capabilities["battery"] = m_device.battery;
        // Replaces any back-off timers the base configuration held, so every test starts from the
        // same two carriers.
        configuration["backOffTimers"] = parseJsonBody(TIMERS);
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    // Returns only the parsed envelope with its code, result and error fields, not the HTTP
    // status; the body stays empty for GET and DELETE.
    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }

    // Expects the answer's code and, for a refusal, its text.
    void expectAnswer(const std::string& method, const std::string& path, const std::string& body, int code,
                      const std::string& error) {
        // The code is read from the envelope. For a 200 the error text is not compared, so callers
        // pass "" there.
        const Json::Value answer = envelope(method, path, body);
        EXPECT_EQ(code, answer["code"].asInt()) << method << " " << path << " " << answer.toStyledString();
        if (code != 200) {
            EXPECT_EQ(error, answer["error"].asString()) << method << " " << path;
        }
    }

    const Device m_device;
};

class ApiRadioSettingsBareDevice : public ApiRadioSettings {
protected:
    // Aggregate order sets cellPpp then battery, so both capabilities are off.
    ApiRadioSettingsBareDevice() : ApiRadioSettings(Device{false, false}) {}
};

TEST_F(ApiRadioSettings, AutoDialoutWritesItsLegacyFilesOnTheLegacySynchronisation) {
    // The seed is a telnet line that must survive, an old port 1, an ftp line in inetd.conf and a
    // telauto service on port 2000 between ssh and http.
    writeBoardFile("/var/run/config/inet_config", "telnet=enable\nauto-dialout-port=1\n");
    writeBoardFile("/var/run/config/inetd.conf", "ftp stream tcp nowait root /sbin/ftpd\n");
    writeBoardFile("/var/run/config/services", "ssh\t\t22/tcp\ntelauto\t\t\t2000/tcp\nhttp\t\t80/tcp\n");

    // A negative port is refused as not unsigned before anything is stored.
    expectAnswer("PUT", "autoDialout", R"({"port": -1})", 400, "[port] must be an unsigned integer");
    expectAnswer("PUT", "autoDialout", R"({"enabled": false, "port": 5000, "login": true})", 200, "");
    const Json::Value stored = envelope("GET", "autoDialout")["result"];
    EXPECT_EQ(5000u, stored["port"].asUInt());
    EXPECT_TRUE(stored["login"].asBool());

    // Only the legacy synchronisation rewrites the three files from the stored settings.
    // Afterwards inetd.conf holds just a commented-out telauto line, and the ftp line is gone.
    expectAnswer("POST", "command/legacy_sync", "", 200, "");
    EXPECT_EQ("#telauto stream tcp nowait root /sbin/telauto\n", readBoardFile("/var/run/config/inetd.conf"));
    // The old telauto entry on port 2000 is taken from between ssh and http, and a new one on port
    // 5000 is appended last with a trailing marker comment.
    EXPECT_EQ("ssh\t\t22/tcp\nhttp\t\t80/tcp\ntelauto\t\t\t5000/tcp \t#Added by ZezeDizuze\n",
              readBoardFile("/var/run/config/services"));
    const std::string inetConfig = readBoardFile("/var/run/config/inet_config");
    // These are checked only as contained lines, so their order does not matter. telnet survives,
    // port 1 becomes 5000, and keepalive probes of 9 appear though the PUT never sent them.
    for (const char* line : {"telnet=enable\n", "auto-dialout=disable\n", "auto-dialout-port=5000\n",
                             "auto-dialout-login=enable\n", "auto-dialout-tcp-keepalive-probes=9\n"}) {
        EXPECT_NE(std::string::npos, inetConfig.find(line)) << line << inetConfig;
    }
}

TEST_F(ApiRadioSettingsBareDevice, AutoDialoutAndBatteryNeedTheirCapabilitiesButCellTimeSyncIsEverywhere) {
    // Every method is refused with 401 on both paths, GET included. PUT, POST and DELETE carry a
    // body with a valid port, so the refusal comes from the capability and not the body.
    for (const char* method : {"GET", "PUT", "POST", "DELETE"}) {
        SCOPED_TRACE(method);
        const std::string body = std::string(method) == "GET" ? "" : R"({"port": 5000})";
        expectAnswer(method, "autoDialout", body, 401, UNSUPPORTED);
        expectAnswer(method, "battery", body, 401, UNSUPPORTED);
    }
    // Time sync still answers without either capability; 60 is the polling time held before any
    // PUT.
    EXPECT_EQ(60u, envelope("GET", "cellTimeSync")["result"]["pollingTime"].asUInt());
}

TEST_F(ApiRadioSettings, BatteryAndCellTimeSyncStoreWhatPassesTheirChecks) {
    // A history period of 0 is accepted and read back through its own sub-path.
    expectAnswer("PUT", "battery", R"({"historyPeriod": 0, "historyEnabled": true})", 200, "");
    EXPECT_EQ(0u, envelope("GET", "battery/historyPeriod")["result"].asUInt());
    // The refusal names the expected type first and the given one second.
    expectAnswer("PUT", "battery", R"({"historyInterval": "often"})", 400,
                 "[historyInterval] value type mismatch [INT] to [STRING]");

    // 4 and 1441 are refused and 1440 is stored, so the range 5-1440 includes both ends.
    expectAnswer("PUT", "cellTimeSync", R"({"pollingTime": 4})", 400, "[pollingTime] value is out of range [5-1440]");
    expectAnswer("PUT", "cellTimeSync", R"({"pollingTime": 1441})", 400,
                 "[pollingTime] value is out of range [5-1440]");
    expectAnswer("PUT", "cellTimeSync", R"({"pollingTime": 1440, "enabled": true})", 200, "");
    const Json::Value stored = envelope("GET", "cellTimeSync")["result"];
    EXPECT_EQ(1440u, stored["pollingTime"].asUInt());
    EXPECT_TRUE(stored["enabled"].asBool());
}

TEST_F(ApiRadioSettings, BackOffTimersProtectReadOnlyEntriesAndRefuseDuplicateCarriers) {
    const std::string carrierC =
        R"({"carrierName": "Carrier C", "readOnly": false, "data": [], "dataReset": [], "sms": [], "modemReset": []})";
    // Only indexes 0 and 1 exist, so 5 is not found.
    expectAnswer("GET", "backOffTimers/timers/5", "", 404, "BackOffTimers [backOffTimers/timers/5] data not found");
    // The collection as a whole refuses PUT, yet its enabled flag changes further down through its
    // own sub-path.
    expectAnswer("PUT", "backOffTimers", R"({"enabled": false})", 405, "read only data");
    // Entry 0 is read-only, so replacing it is refused even with a writable body.
    expectAnswer("PUT", "backOffTimers/timers/0", carrierC, 405, "read only data");
    // Writable entry 1 refuses this partial body with a text of its own, unlike entry 0.
    expectAnswer("PUT", "backOffTimers/timers/1", R"({"carrierName": "Carrier B", "data": []})", 405,
                 "Not allowed to change a read-only property.");
    expectAnswer("DELETE", "backOffTimers/timers/0", "", 405, "read only data");
    // A DELETE must name an entry index; the collection path itself is refused.
    expectAnswer("DELETE", "backOffTimers", "", 400, "[backOffTimers] is not a back-off timer entry");
    expectAnswer("POST", "backOffTimers", R"({"carrierName": "Carrier D", "readOnly": true})", 405,
                 "Not allowed to create a read-only objects.");
    // The name matches entry 1, so the new carrier is refused even though it is not read-only.
    expectAnswer("POST", "backOffTimers",
                 R"({"carrierName": "Carrier B", "readOnly": false, "data": [], "dataReset": [], "sms": [],
                     "modemReset": []})",
                 400, "The carrier name Carrier B already exists at index 1");
    // After all the refusals, the collection still equals TIMERS exactly.
    EXPECT_EQ(parseJsonBody(TIMERS), envelope("GET", "backOffTimers")["result"]);

    // Carrier C is appended at index 2, which the DELETE below removes.
    expectAnswer("POST", "backOffTimers", carrierC, 200, "");
    expectAnswer("PUT", "backOffTimers/enabled", R"({"enabled": false})", 200, "");
    expectAnswer("PUT", "backOffTimers/timers/1",
                 R"({"carrierName": "Carrier B", "readOnly": false, "data": [15], "dataReset": [], "sms": [],
                     "modemReset": []})",
                 200, "");
    expectAnswer("DELETE", "backOffTimers/timers/2", "", 200, "");
    const Json::Value stored = envelope("GET", "backOffTimers")["result"];
    EXPECT_FALSE(stored["enabled"].asBool());
    // After one add and one delete, two entries remain, and entry 1 holds the data from its full
    // replacement.
    ASSERT_EQ(2u, stored["timers"].size());
    EXPECT_EQ("Carrier A", stored["timers"][0]["carrierName"].asString());
    EXPECT_EQ(15, stored["timers"][1]["data"][0].asInt());
}

}  // namespace ApiRadioSettingsCases
}  // namespace
