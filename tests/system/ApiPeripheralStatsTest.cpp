// The peripheral statistics through the web server as a logged-in
// administrator: the Bluetooth counters of the adapter tool, the battery
// file on boards with a battery, the serial counters that the serial service
// writes when signalled, the rendezvous with the Modbus gateway application
// (signal, info file, touch file), and the network server's statistics and
// nodes. The serial service and the Modbus gateway are stand-in processes of
// the root; the tools answer from fixtures.
#include <json/json.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiPeripheralStatsCases {

using namespace NRV::Testing;

const int WAIT_MS = 30000;
const char* const MODBUS_PID_FILE = "/var/run/nrv-modbus-gateway/modbus_gateway_ext_serial.pid";
const char* const MODBUS_TOUCH_FILE = "/var/tmp/modbus_gateway_slave_info_touch";
const char* const SLAVE_INFO = R"({"slaves": [{"id": 1, "online": true}, {"id": 7, "online": false}]})";

class ApiPeripheralStats : public LoggedInApi {
protected:
    explicit ApiPeripheralStats(bool battery = false) : m_battery(battery) {}

    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        for (const char* tool : {"hciconfig", "serv-cli", "modbus-gateway"}) {
            removeBoardPath(std::string("/fixtures/") + tool);
        }
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["system"]["capabilities"]["battery"] = m_battery;
        // The Modbus gateway runs on the external serial port.
        for (Json::Value& pipe : configuration["ipPipes"]) {
            if (pipe["name"].asString() == "SERIAL2IP") pipe["source"] = "s0";
        }
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        writeBoardFile("/var/run/battery/status.json",
                       R"({"batteryData": {"charge": 87, "state": "charging"}, "other": 1})");
    }

    Json::Value result(const std::string& path) {
        const Json::Value answer = send("GET", path).envelope;
        EXPECT_EQ(200, answer["code"].asInt()) << path << ": " << answer.toStyledString();
        return answer["result"];
    }

    // A stand-in daemon of the root, running until the test ends.
    std::unique_ptr<Process> startDaemon(const std::string& name) {
        return std::unique_ptr<Process>(new Process(name, {mapIntoRoot("/usr/bin/" + name)}));
    }

    const bool m_battery;
};

TEST_F(ApiPeripheralStats, ReadsTheBluetoothAdapterCounters) {
    EXPECT_TRUE(result("stats/bluetooth").isNull());
    writeBoardFile("/fixtures/hciconfig/hci0",
                   "hci0:\tType: Primary  Bus: UART\n"
                   "\tBD Address: 02:4E:52:DA:71:13  ACL MTU: 1021:8  SCO MTU: 64:1\n"
                   "\tUP RUNNING PSCAN\n"
                   "\tRX bytes:1234 acl:5 sco:0 events:77 errors:1\n"
                   "\tTX bytes:4321 acl:6 sco:0 commands:70 errors:2\n");
    EXPECT_EQ(parseJsonBody(R"({"acl_mtu": "1021:8", "sco_mtu": "64:1",
                                "rx": {"bytes": "1234", "acl": "5", "sco": "0", "events": "77", "errors": "1"},
                                "tx": {"bytes": "4321", "acl": "6", "sco": "0", "commands": "70", "errors": "2"}})"),
              result("stats/bluetooth"));
}

TEST_F(ApiPeripheralStats, ABoardWithoutBatteryAnswersNothing) {
    EXPECT_TRUE(result("stats/battery").isNull());
}

class ApiPeripheralStatsWithBattery : public ApiPeripheralStats {
protected:
    ApiPeripheralStatsWithBattery() : ApiPeripheralStats(true) {}
};

TEST_F(ApiPeripheralStatsWithBattery, ReadsTheBatteryStatusFile) {
    EXPECT_EQ(parseJsonBody(R"({"charge": 87, "state": "charging"})"), result("stats/battery"));
    removeBoardPath("/var/run/battery/status.json");
    EXPECT_EQ(Json::Value(Json::objectValue), result("stats/battery"));
}

TEST_F(ApiPeripheralStats, ReadsTheSerialCountersFromTheSignalledService) {
    const Json::Value idle = parseJsonBody(R"({"rx": 0, "tx": 0, "dcd": "OFF", "externalSerialPortType": "UNKNOWN"})");
    EXPECT_EQ(idle, result("stats/serial"));

    writeBoardFile("/fixtures/serv-cli/counters", "rx: 10 tx: 20 dcd: 1\n");
    std::unique_ptr<Process> service = startDaemon("serv-cli");
    // A hang-up before the service set its handler would end it.
    ASSERT_TRUE(waitFor([] { return !readBoardFile("/var/run/serv-cli.pid").empty(); }, WAIT_MS));
    // The service writes its file when signalled; a reading may come before
    // the file of its own signal.
    const Json::Value counting = parseJsonBody(R"({"rx": 10, "tx": 20, "dcd": "ON", "externalSerialPortType": "UNKNOWN"})");
    Json::Value answer;
    EXPECT_TRUE(waitFor(
        [&] {
            answer = result("stats/serial");
            return answer == counting;
        },
        WAIT_MS))
        << answer.toStyledString();
    EXPECT_NE(std::string::npos, recordedCalls("serv-cli").find("HUP"));

    // Without the service the counters are not read, whatever the file holds.
    service->stop();
    EXPECT_EQ(idle, result("stats/serial"));
}

TEST_F(ApiPeripheralStats, MeetsTheModbusGatewayThroughSignalAndFiles) {
    writeBoardFile("/fixtures/modbus-gateway/slave_info.json", SLAVE_INFO);
    writeBoardFile("/fixtures/modbus-gateway/delay", "2\n");
    std::unique_ptr<Process> gateway = startDaemon("nrv-modbus-gateway");
    ASSERT_TRUE(waitFor([] { return !readBoardFile(MODBUS_PID_FILE).empty(); }, WAIT_MS));

    // The application answers after 2 s: the info file, then the touch file,
    // which the gatherer removes.
    EXPECT_EQ(parseJsonBody(SLAVE_INFO), result("stats/modbus"));
    EXPECT_FALSE(NRV::System::fileExists(mapIntoRoot(MODBUS_TOUCH_FILE)));
    EXPECT_EQ("HUP\n", recordedCalls("nrv-modbus-gateway"));

    // No touch file: the gatherer gives up after about 5 s.
    writeBoardFile("/fixtures/modbus-gateway/silent", "");
    EXPECT_TRUE(result("stats/modbus").isNull());
    EXPECT_EQ("HUP\nHUP\n", recordedCalls("nrv-modbus-gateway"));

    // A pid file without a real process number signals nothing (0 and -1
    // would reach the server's own group or every process).
    for (const char* pid : {"0\n", "-1\n", "1\n", "gateway\n", ""}) {
        writeBoardFile(MODBUS_PID_FILE, pid);
        EXPECT_TRUE(result("stats/modbus").isNull()) << pid;
    }
    EXPECT_EQ("HUP\nHUP\n", recordedCalls("nrv-modbus-gateway"));
    EXPECT_TRUE(rig.apiserver()->isRunning());
    EXPECT_TRUE(gateway->isRunning());
}

class ApiNetworkServerStats : public ApiPeripheralStats {
protected:
    void prepareRoot() override {
        // Three hours ahead of UTC, for the server as for this test.
        const char* zone = getenv("TZ");
        m_savedZone = zone == nullptr ? nullptr : new std::string(zone);
        setenv("TZ", "XYZ-3", 1);
        ApiPeripheralStats::prepareRoot();
    }
    void TearDown() override {
        if (m_savedZone != nullptr) setenv("TZ", m_savedZone->c_str(), 1);
        else unsetenv("TZ");
        delete m_savedZone;
        ApiPeripheralStats::TearDown();
    }
    std::string* m_savedZone = nullptr;
};

TEST_F(ApiNetworkServerStats, PassesOnWhatTheConsoleToolPrints) {
    installRecordingTool("/usr/bin/radioctl", R"({"uplinks": 12, "downlinks": 3})");
    EXPECT_EQ(parseJsonBody(R"({"uplinks": 12, "downlinks": 3})"), result("stats/lora"));

    installRecordingTool("/usr/bin/radioctl",
                         R"([{"deveui": "00-11", "joined": "2026-12-14T10:00:00Z"}, {"deveui": "00-12"}])");
    EXPECT_EQ(parseJsonBody(R"([{"deveui": "00-11", "joined": "2026-12-14 13:00:00"}, {"deveui": "00-12"}])"),
              result("stats/loraNodes"));
    EXPECT_EQ("-j -s\n-t 2000 -x device stats json\n", recordedCalls("radioctl"));

    // A failing tool that prints nothing: null.
    installRecordingTool("/usr/bin/radioctl", "", 1);
    EXPECT_TRUE(result("stats/lora").isNull());
    // An answer that is no list is passed on as parsed.
    installRecordingTool("/usr/bin/radioctl", R"({"error": "busy"})");
    EXPECT_EQ(parseJsonBody(R"({"error": "busy"})"), result("stats/loraNodes"));
}

}  // namespace ApiPeripheralStatsCases
}  // namespace
