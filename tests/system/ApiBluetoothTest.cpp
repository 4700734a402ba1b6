// Classic and Low Energy Bluetooth through the web server as a logged-in
// administrator, on a device with Bluetooth: the LE settings with the
// adapter and the background scan, device details, the classic device list
// and scan commands of the board's list library, and the connection state
// of the current classic device. The board tools are recording stand-ins
// answering from fixtures in the root.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiBluetoothCases {

using namespace NRV::Testing;

// Upper bound in milliseconds for each wait on a background scan or on a detached tool.
const int WAIT_MS = 30000;

class ApiBluetooth : public LoggedInApi {
protected:
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        // Each test starts from the shipped settings, no fixtures and no calls.
        for (const char* tool : {"wireless-conf", "hciconfig", "ble_info", "btlist", "bt_connections", "bluetoothup"}) {
            removeBoardPath(std::string("/fixtures/") + tool);
            removeBoardPath(std::string("/calls/") + tool + ".log");
        }
        const Json::Value shipped = parseJsonBody(readBoardFile("/etc/db_default.json"));
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        for (const char* collection : {"bluetooth", "bluetoothLowEnergy", "btDevices"}) {
            configuration[collection] = shipped[collection];
        }
        // Turns the capability on so the routes answer, rather than refuse as unsupported.
        configuration["system"]["capabilities"]["bluetooth"] = true;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    // If the answer has no "result" member, this gives a null value.
    Json::Value result(const std::string& path) { return envelope("GET", path)["result"]; }

    // Fails the test unless the answer has this code and error text.
    void expectRefusal(const Json::Value& answer, int code, const std::string& error) {
        EXPECT_EQ(code, answer["code"].asInt()) << answer.toStyledString();
        EXPECT_EQ(error, answer["error"].asString());
    }
};

TEST_F(ApiBluetooth, LowEnergyScanListsDevicesInTheBackground) {
    // ASSERT aborts the test on failure, since every later step depends on the stored enabled
    // setting.
    ASSERT_EQ(200, envelope("PUT", "bluetoothLowEnergy", R"({"enabled": true})")["code"].asInt());
    // The first scan waits until the test lets it finish.
    writeBoardFile("/fixtures/wireless-conf/ble-scan.hang", "");
    // Besides valid entries, the output has a repeated address, a malformed address and an error
    // line followed by one more device, to exercise the parser.
    writeBoardFile("/fixtures/wireless-conf/ble-scan",
                   "LE Scan ...\n"
                   "AA:BB:CC:DD:EE:01 Sensor one\n"
                   "AA:BB:CC:DD:EE:01 (unknown)\n"
                   "AA:BB:CC:DD:EE:02 Beacon\n"
                   "not-an-address:1:2:3:4:5 junk\n"
                   "set scan enable: Input/output error\n"
                   "AA:BB:CC:DD:EE:03 after the error\n");
    // The first scan is still held by the hang marker, so the list is still empty.
    EXPECT_EQ(parseJsonBody("[]"), result("bluetoothLowEnergy/devices"));
    removeBoardPath("/fixtures/wireless-conf/ble-scan.hang");
    // EE:01 is listed once with its first name, because the later "(unknown)" line does not
    // replace it. The malformed line is dropped, and EE:03 is absent because it follows the error
    // line.
    const Json::Value first = parseJsonBody(R"([{"name": "Sensor one", "address": "AA:BB:CC:DD:EE:01"},
                                                {"name": "Beacon", "address": "AA:BB:CC:DD:EE:02"}])");
    ASSERT_TRUE(waitFor([&] { return result("bluetoothLowEnergy/devices") == first; }, WAIT_MS))
        << result("bluetoothLowEnergy/devices").toStyledString();

    // A later scan: a device without a name keeps the one seen before.
    writeBoardFile("/fixtures/wireless-conf/ble-scan",
                   "LE Scan ...\nAA:BB:CC:DD:EE:02 (unknown)\nAA:BB:CC:DD:EE:05 (unknown)\n");
    // EE:02 keeps "Beacon" from the earlier scan. EE:01 is gone because this scan did not see it.
    // EE:05 keeps the placeholder, as it has no earlier name.
    const Json::Value second = parseJsonBody(R"j([{"name": "Beacon", "address": "AA:BB:CC:DD:EE:02"},
                                                 {"name": "(unknown)", "address": "AA:BB:CC:DD:EE:05"}])j");
    ASSERT_TRUE(waitFor([&] { return result("bluetoothLowEnergy/devices") == second; }, WAIT_MS));

    // A scan that does not start with the header keeps the list.
    writeBoardFile("/fixtures/wireless-conf/ble-scan", "Usage: hcitool lescan\n");
    // Two further scans started: the first has ended with the new output.
    const std::string scans = readBoardFile("/calls/wireless-conf.log");
    ASSERT_TRUE(waitFor(
        [&] {
            result("bluetoothLowEnergy/devices");
            // Two "ble-scan\n" entries add 2 × 9 = 18 bytes to the snapshot's size.
            return readBoardFile("/calls/wireless-conf.log").size() >= scans.size() + 2 * std::string("ble-scan\n").size();
        },
        WAIT_MS));
    // The header-less output left the second list unchanged.
    EXPECT_EQ(second, result("bluetoothLowEnergy/devices"));

    // The collection shows the adapter and the scanned list.
    writeBoardFile("/fixtures/hciconfig/hci0_name",
                   "hci0:\tType: Primary  Bus: UART\n\tBD Address: 02:4E:52:DA:71:13  ACL MTU: 310:10\n"
                   "\tName: 'gateway'\n");
    const Json::Value settings = result("bluetoothLowEnergy");
    EXPECT_EQ(parseJsonBody(R"({"interface": "hci0", "address": "02:4E:52:DA:71:13", "name": "gateway"})"),
              settings["device"]);
    EXPECT_EQ(second, settings["devices"]);
    // Exactly one hciconfig call, with arguments "hci0 name". The scans and the earlier list reads
    // made none.
    EXPECT_EQ("hci0 name\n", readBoardFile("/calls/hciconfig.log"));
}

TEST_F(ApiBluetooth, LowEnergyAdapterDetailsAndApply) {
    // Disabled: the stored adapter record, no tool runs.
    EXPECT_EQ(parseJsonBody(R"({"name": "", "interface": "", "address": ""})"), result("bluetoothLowEnergy")["device"]);
    EXPECT_EQ("", readBoardFile("/calls/hciconfig.log"));

    // A whole-collection PUT stores the adapter blank and applies at once.
    const Json::Value put = envelope("PUT", "bluetoothLowEnergy?apply=now",
                                     R"({"enabled": true, "powerRfTotal": "Custom",
                                         "device": {"name": "x", "interface": "hci1", "address": "AA:BB:CC:DD:EE:01"}})");
    ASSERT_EQ(200, put["code"].asInt()) << put.toStyledString();
    // apply=now shows up as a single "restart" call to bluetoothup.
    ASSERT_TRUE(waitFor([] { return readBoardFile("/calls/bluetoothup.log") == "restart\n"; }, WAIT_MS));
    EXPECT_EQ(parseJsonBody(R"({"name": "", "interface": "", "address": ""})"), result("bluetoothLowEnergy/device"));
    // No adapter: the live record is blank.
    EXPECT_EQ(parseJsonBody(R"({"name": "", "interface": "", "address": ""})"), result("bluetoothLowEnergy")["device"]);

    // "Custom" is refused for powerRfRx, although the same value was accepted for powerRfTotal in
    // the PUT above.
    expectRefusal(envelope("PUT", "bluetoothLowEnergy", R"({"powerRfRx": "Custom"})"), 400,
                  "[powerRfRx] must be Low, Medium, or High");
    // Five octets instead of six fail the MAC check.
    expectRefusal(envelope("PUT", "bluetoothLowEnergy/device", R"({"address": "AA:BB:CC:DD:EE"})"), 400,
                  "[address] is not a valid mac address");

    // With no MAC segment, the error names the requested path.
    expectRefusal(envelope("GET", "bluetoothLowEnergy/details"), 400,
                  "BluetoothLowEnergy [bluetoothLowEnergy/details] MAC address is not valid");
    expectRefusal(envelope("GET", "bluetoothLowEnergy/details/AA:BB:CC:DD:EE:01/x"), 400,
                  "BluetoothLowEnergy route not found");
    // Only the primary-service fixture exists, so the characteristics query fails.
    writeBoardFile("/fixtures/ble_info/primary", "handle 0x0001 uuid 1800");
    const Json::Value failed = envelope("GET", "bluetoothLowEnergy/details/AA:BB:CC:DD:EE:01");
    expectRefusal(failed, 404,
                  "BluetoothLowEnergy [bluetoothLowEnergy/details/AA:BB:CC:DD:EE:01]  system call failed during get "
                  "of characteristic info.");
    // The failed answer still carries a short text in "result".
    EXPECT_EQ("Failed to get BLE device info.", failed["result"].asString());
    writeBoardFile("/fixtures/ble_info/characteristics", "handle 0x0002 char 2a00");
    // Both sections are joined, each under its heading and each followed by a newline.
    EXPECT_EQ("Primary Service Info: \nhandle 0x0001 uuid 1800\n\nCharacteristics Info: \nhandle 0x0002 char 2a00\n",
              result("bluetoothLowEnergy/details/AA:BB:CC:DD:EE:01").asString());
    // Each details request ran both queries, the failed one included, so there are four lines.
    EXPECT_EQ("--device=AA:BB:CC:DD:EE:01 --primary\n--device=AA:BB:CC:DD:EE:01 --characteristics\n"
              "--device=AA:BB:CC:DD:EE:01 --primary\n--device=AA:BB:CC:DD:EE:01 --characteristics\n",
              readBoardFile("/calls/ble_info.log"));
}

TEST_F(ApiBluetooth, ClassicDeviceListAndScanCommands) {
    writeBoardFile("/fixtures/btlist/list.json", R"([{"address": "AA:BB:CC:DD:EE:01", "name": "kit", "rssi": -40}])");
    const Json::Value listed = parseJsonBody(R"([{"address": "AA:BB:CC:DD:EE:01", "name": "kit", "rssi": -40}])");
    EXPECT_EQ(listed, result("btDevices"));
    // Segments after "btDevices" are ignored by the list read.
    EXPECT_EQ(listed, result("btDevices/anything/else"));
    writeBoardFile("/fixtures/btlist/list.json", "[]");
    EXPECT_EQ(parseJsonBody("[]"), result("btDevices"));

    // Output that is not JSON gives 500 with no "result" member.
    writeBoardFile("/fixtures/btlist/list.json", "devices: none");
    Json::Value answer = envelope("GET", "btDevices");
    expectRefusal(answer, 500, "Fail to parse list of available devices");
    EXPECT_FALSE(answer.isMember("result"));
    // A nonzero result fixture gives 500 with an empty array as the result.
    writeBoardFile("/fixtures/btlist/bt_get_list_available.result", "5");
    answer = envelope("GET", "btDevices");
    expectRefusal(answer, 500, "Fail to retrieve list of available devices");
    EXPECT_EQ(parseJsonBody("[]"), answer["result"]);

    // Reading btCommand lists the two commands without calling the list library.
    EXPECT_EQ(parseJsonBody(R"(["scan_off", "scan_on"])"), result("btCommand"));
    expectRefusal(envelope("GET", "btCommand/scan_on"), 400, "unknown command");
    // A segment after the command name is ignored.
    EXPECT_EQ(200, envelope("POST", "btCommand/scan_on/x", "{}")["code"].asInt());
    EXPECT_EQ(200, envelope("POST", "btCommand/scan_off", "{}")["code"].asInt());
    expectRefusal(envelope("POST", "btCommand", "{}"), 400, "unknown command");
    expectRefusal(envelope("POST", "btCommand/scan_all", "{}"), 400, "unknown command");
    // Nonzero results of the scan calls turn into 500 answers.
    writeBoardFile("/fixtures/btlist/bt_scan_on.result", "2");
    expectRefusal(envelope("POST", "btCommand/scan_on", "{}"), 500, "Internal error, while turning scan on");
    writeBoardFile("/fixtures/btlist/bt_scan_off.result", "1");
    expectRefusal(envelope("POST", "btCommand/scan_off", "{}"), 500, "Internal error, while turning scan off");
    expectRefusal(envelope("PUT", "btCommand/scan_on", "{}"), 405, "Command does not handle PUT.");
    expectRefusal(envelope("DELETE", "btCommand/scan_on"), 405, "Command does not handle delete.");
    // Five list calls, one per btDevices read above, and four scan calls, one per POST of a known
    // command. The refused commands made no calls.
    EXPECT_EQ("bt_get_list_available\nbt_get_list_available\nbt_get_list_available\nbt_get_list_available\n"
              "bt_get_list_available\nbt_scan_on\nbt_scan_off\nbt_scan_on\nbt_scan_off\n",
              readBoardFile("/calls/btlist.log"));

    // The stored list: an address may be added once.
    EXPECT_EQ(200, envelope("POST", "btDevices", R"({"address": "AA:BB:CC:DD:EE:09", "name": "x"})")["code"].asInt());
    // The address is the record's key, so a second POST with a new name is refused.
    const Json::Value repeated = envelope("POST", "btDevices", R"({"address": "AA:BB:CC:DD:EE:09", "name": "y"})");
    expectRefusal(repeated, 405,
                  "Can not add model [btDevice] because it already exists with GUID [address] == [AA:BB:CC:DD:EE:09]");
}

TEST_F(ApiBluetooth, ClassicDeviceConnectionState) {
    // No current device: not connected, and nothing asked.
    EXPECT_FALSE(result("bluetooth")["device"]["connected"].asBool());
    EXPECT_EQ("", readBoardFile("/calls/bt_connections.log"));

    const Json::Value put = envelope("PUT", "bluetooth?apply=now",
                                     R"({"enabled": true, "device": {"name": "headset", "address": "aa:bb:cc:dd:ee:10"}})");
    ASSERT_EQ(200, put["code"].asInt()) << put.toStyledString();
    // The classic apply restarts through wireless-conf, not through bluetoothup as on the LE side.
    ASSERT_TRUE(waitFor([] { return readBoardFile("/calls/wireless-conf.log") == "restart\n"; }, WAIT_MS));

    // The address is stored in lower case and listed in upper case, and the test expects a match.
    // The first line, for another address, does not count.
    writeBoardFile("/fixtures/bt_connections/list",
                   "hci0 ACL 11:22:33:44:55:66 handle 12 state 1 lm MASTER\n"
                   "hci0 ACL AA:BB:CC:DD:EE:10 handle 11 state 1 lm MASTER\n");
    EXPECT_TRUE(result("bluetooth")["device"]["connected"].asBool());
    // The same address with state 0 reads as not connected.
    writeBoardFile("/fixtures/bt_connections/list", "hci0 ACL AA:BB:CC:DD:EE:10 handle 11 state 0 lm MASTER\n");
    EXPECT_FALSE(result("bluetooth")["device"]["connected"].asBool());

    EXPECT_EQ(parseJsonBody("[]"), result("bluetooth/devices"));
    // The stored device list is empty, so index 5 is not found.
    expectRefusal(envelope("GET", "bluetooth/devices/5"), 404, "Bluetooth [bluetooth/devices/5] data not found");
    // Members of the devices array are type-checked: a numeric signal is refused.
    expectRefusal(envelope("PUT", "bluetooth", R"({"devices": [{"name": "a", "address": "AA:BB:CC:DD:EE:01", "signal": 3}]})"),
                  400, "[signal] must be a string");
}

}  // namespace ApiBluetoothCases
}  // namespace
