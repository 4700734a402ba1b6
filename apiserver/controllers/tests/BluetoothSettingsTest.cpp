// Classic and Low Energy Bluetooth: the board tools' output as the settings
// read it (LE scan lines, the adapter's name and address), and the checks of
// both settings models with their texts.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/radio/Bluetooth.h"
#include "controllers/radio/BluetoothLowEnergy.h"
#include "controllers/radio/BluetoothToolOutput.h"

using NRV::GWX::BleScanResult;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Every case parses with the same earlier list. The expected results show the rules. The first
// line must be the "LE Scan ..." header, or the outcome is FORMAT_ERROR with no devices. Each
// later line is an address, then a name that loses its outer blanks. Empty lines are skipped. A
// line whose address is invalid is dropped. The first line seen for an address sets its name. A
// line that does not read as a device ends the scan as ENDED_EARLY, and only the devices before it
// are kept.
TEST(BleScanOutput, LinesBecomeDevicesInOrder) {
    // Both entries share one address, so the "(unknown)" case shows that the later of two earlier
    // entries gives the name ("newer").
    const Json::Value previous = parseJson(R"([{"name": "old", "address": "AA:AA:AA:AA:AA:01"},
                                               {"name": "newer", "address": "AA:AA:AA:AA:AA:01"}])");
    const struct {
        const char* label;
        const char* output;
        BleScanResult::Outcome outcome;
        // The expected devices as compact JSON text, with members in the order compactJson prints
        // them ("address" before "name"), so the comparison is a plain string match.
        const char* devices;
    } cases[] = {
        {"nothing printed", "", BleScanResult::COMPLETE, "[]"},
        {"header alone", "LE Scan ...\n", BleScanResult::COMPLETE, "[]"},
        {"name after one blank, trimmed", "LE Scan ...\nAA:BB:CC:DD:EE:01  Thermo meter \n", BleScanResult::COMPLETE,
         R"([{"address":"AA:BB:CC:DD:EE:01","name":"Thermo meter"}])"},
        {"no name", "LE Scan ...\nAA:BB:CC:DD:EE:01\n", BleScanResult::COMPLETE,
         R"([{"address":"AA:BB:CC:DD:EE:01","name":""}])"},
        {"empty lines skipped", "LE Scan ...\n\nAA:BB:CC:DD:EE:01 a\n\n", BleScanResult::COMPLETE,
         R"([{"address":"AA:BB:CC:DD:EE:01","name":"a"}])"},
        {"first line per address wins", "LE Scan ...\nAA:BB:CC:DD:EE:01 first\nAA:BB:CC:DD:EE:01 second\n",
         BleScanResult::COMPLETE, R"([{"address":"AA:BB:CC:DD:EE:01","name":"first"}])"},
        {"unknown takes the last earlier name", "LE Scan ...\nAA:AA:AA:AA:AA:01 (unknown)\n",
         BleScanResult::COMPLETE, R"([{"address":"AA:AA:AA:AA:AA:01","name":"newer"}])"},
        {"unknown without an earlier entry", "LE Scan ...\nAA:AA:AA:AA:AA:02 (unknown)\n", BleScanResult::COMPLETE,
         R"j([{"address":"AA:AA:AA:AA:AA:02","name":"(unknown)"}])j"},
        {"invalid address skipped", "LE Scan ...\nAA:BB:CC:DD:EE:GG bad\nAA:BB:CC:DD:EE:02 good\n",
         BleScanResult::COMPLETE, R"([{"address":"AA:BB:CC:DD:EE:02","name":"good"}])"},
        {"short line ends the scan", "LE Scan ...\nAA:BB:CC:DD:EE:01 a\nset scan parameters failed: I/O\nAA:BB:CC:DD:EE:02 b\n",
         BleScanResult::ENDED_EARLY, R"([{"address":"AA:BB:CC:DD:EE:01","name":"a"}])"},
        {"no adapter", "LE Scan ...\nInvalid device: No such device\n", BleScanResult::ENDED_EARLY, "[]"},
        {"wrong header", "Scanning ...\nAA:BB:CC:DD:EE:01 a\n", BleScanResult::FORMAT_ERROR, "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The earlier list is only read for names of "(unknown)" lines. An address missing from it
        // keeps the literal "(unknown)" as its name.
        const BleScanResult scan = NRV::GWX::parseBleScan(c.output, previous);
        EXPECT_EQ(c.outcome, scan.outcome);
        EXPECT_EQ(c.devices, compactJson(scan.devices));
    }
    // The line that ended the scan is kept without its newline in offendingLine, here the tool's
    // no-adapter message.
    EXPECT_EQ("Invalid device: No such device",
              NRV::GWX::parseBleScan("LE Scan ...\nInvalid device: No such device\n", previous).offendingLine);
}

// The expected results show the rules. The address comes from the "BD Address:" field and stops at
// the double blank before "ACL MTU". The name field runs to the next blank and loses its first and
// last character, so "'my gateway'" gives "m" and a one-character field "x" gives "". Reading
// stops at the first empty line. Every case, even empty output, reports the interface "hci0".
TEST(BluetoothToolOutput, HciconfigNameFields) {
    // A first line of the kind the tool prints, placed ahead of the fields each case adds.
    const char* const header = "hci0:\tType: Primary  Bus: UART\n";
    const struct {
        const char* label;
        std::string output;
        const char* device;
    } cases[] = {
        {"address and quoted name", std::string(header) + "\tBD Address: 02:4E:52:DA:71:13  ACL MTU: 310:10\n\tName: 'gateway'\n",
         R"({"address":"02:4E:52:DA:71:13","interface":"hci0","name":"gateway"})"},
        {"name with a space is cut there", std::string(header) + "\tName: 'my gateway'\n",
         R"({"address":"","interface":"hci0","name":"m"})"},
        {"one-character name field", std::string(header) + "\tName: x\n",
         R"({"address":"","interface":"hci0","name":""})"},
        {"lines after an empty one are not read", std::string(header) + "\n\tName: 'late'\n",
         R"({"address":"","interface":"hci0","name":""})"},
        {"nothing printed", "", R"({"address":"","interface":"hci0","name":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.device, compactJson(NRV::GWX::parseHciconfigName(c.output)));
    }
}

// The address is the field after the adapter name on the first device line. A second adapter is
// ignored, and a list without any address, or no output at all, gives "".
TEST(BluetoothToolOutput, HcitoolDevAddressField) {
    const struct {
        const char* output;
        const char* address;
    } cases[] = {
        {"Devices:\n\thci0\t0A:0B:0C:0D:0E:0F\n", "0A:0B:0C:0D:0E:0F"},
        {"Devices:\n\thci0\t0A:0B:0C:0D:0E:0F\n\thci1\t11:22:33:44:55:66\n", "0A:0B:0C:0D:0E:0F"},
        {"Devices:\n", ""},
        {"Devices:\n\thci0\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(c.address, NRV::GWX::parseHcitoolDevAddress(c.output));
    }
}

// A baseline that passes every check, so each case below breaks exactly one member. Empty device
// fields and a saved device of any shape are accepted as they stand.
Json::Value validLowEnergy() {
    return parseJson(R"({"enabled": true, "powerRfTotal": "Custom", "powerRfRx": "Low", "powerRfTx": "High",
        "device": {"name": "", "interface": "", "address": ""},
        "devices": [{"name": "a", "address": "AA:BB:CC:DD:EE:01"}], "savedDevices": [{"any": 1}]})");
}

// The texts show two error forms. A problem inside "device" is named by its own member only, for
// example "[address] is not a valid mac address". A problem in the "devices" list is prefixed with
// the element's index. An empty device address passes while a five-group one fails, and leaving
// out the address passes while leaving out the interface does not.
TEST(BluetoothLowEnergySettings, ChecksInOrderWithTheirTexts) {
    const struct {
        const char* label;
        const char* key;
        const char* value;  // JSON; null removes the member
        const char* error;  // "" when valid
    } cases[] = {
        {"valid as shipped", "enabled", "false", ""},
        {"enabled text", "enabled", R"("true")", "[enabled] must be a boolean"},
        {"total level lower case", "powerRfTotal", R"("low")", "[powerRfTotal] must be Custom, Low, Medium, or High"},
        {"custom receive level", "powerRfRx", R"("Custom")", "[powerRfRx] must be Low, Medium, or High"},
        {"missing transmit level", "powerRfTx", nullptr, "[powerRfTx] property is not set"},
        {"device not an object", "device", "[]", "[device] must be an object"},
        {"device address five groups", "device", R"({"name": "", "interface": "", "address": "AA:BB:CC:DD:EE"})",
         "[address] is not a valid mac address"},
        {"device without interface", "device", R"({"name": "", "address": ""})", "[interface] property is not set"},
        {"device without address", "device", R"({"name": "n", "interface": "hci0"})", ""},
        {"second device bad address", "devices",
         R"([{"name": "a", "address": "AA:BB:CC:DD:EE:01"}, {"name": "b", "address": "AA:BB"}])",
         "[devices][1] bad [address] property"},
        {"device name not a string", "devices", R"([{"name": 1, "address": "AA:BB:CC:DD:EE:01"}])",
         "[devices][0] bad [name] property"},
        {"devices not an array", "devices", "{}", "[devices] must be an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value data = validLowEnergy();
        // A null value stands for removal, which produces the "property is not set" text rather
        // than a type error.
        if (c.value == nullptr) {
            data.removeMember(c.key);
        } else {
            data[c.key] = parseJson(c.value);
        }
        NRV::GWX::BluetoothLowEnergy model(data);
        // Validity and the error text must agree: an empty text means valid.
        EXPECT_EQ(std::string(c.error).empty(), model.isValid());
        EXPECT_EQ(c.error, model.getError());
        if (!std::string(c.error).empty()) {
            // Every refusal carries code 400.
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
}

// The classic baseline: the device also carries "connected", and each listed device needs a string
// signal.
Json::Value validClassic() {
    return parseJson(R"({"enabled": false, "device": {"name": "", "address": "", "connected": true},
        "devices": [{"name": "a", "address": "AA:BB:CC:DD:EE:01", "signal": "-40"}], "savedDevices": []})");
}

// Signal errors are named without the "[devices][i]" prefix that address errors get. With two
// devices both lacking an address, only index 0 is reported, so checking stops at the first bad
// element. A null "enabled" fails the boolean check.
TEST(BluetoothSettings, ChecksInOrderWithTheirTexts) {
    const struct {
        const char* label;
        const char* key;
        const char* value;
        const char* error;
    } cases[] = {
        {"valid", "enabled", "true", ""},
        {"device checked before enabled", "device", R"({"address": ""})", "[name] property is not set"},
        {"signal not a string", "devices", R"([{"name": "a", "address": "AA:BB:CC:DD:EE:01", "signal": -40}])",
         "[signal] must be a string"},
        {"signal missing", "devices", R"([{"name": "a", "address": "AA:BB:CC:DD:EE:01"}])",
         "[signal] property is not set"},
        {"address missing", "devices", R"([{"name": "a", "signal": ""}, {"name": "b", "signal": ""}])",
         "[devices][0] bad [address] property"},
        {"enabled null", "enabled", "null", "[enabled] must be a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value data = validClassic();
        data[c.key] = parseJson(c.value);
        NRV::GWX::Bluetooth model(data);
        EXPECT_EQ(std::string(c.error).empty(), model.isValid());
        EXPECT_EQ(c.error, model.getError());
    }
    // The name limit is 250 characters, so 251 copies of 'n' are the shortest name refused.
    Json::Value data = validClassic();
    data["device"]["name"] = std::string(251, 'n');
    NRV::GWX::Bluetooth model(data);
    EXPECT_FALSE(model.isValid());
    EXPECT_EQ("[name] can be a maximum of 250 characters", model.getError());
}

// A second saved device with a repeated name is refused with the name text even though its address
// differs. A new name with a repeated address gets the address text, and a malformed address is
// refused too. With one saved device stored, index 3 cannot be edited and index 1 cannot be
// removed, while index 0 is removed and leaves the list empty.
TEST(BluetoothSettings, SavedDevicesRefuseRepeatedNamesThenAddresses) {
    NRV::GWX::Bluetooth model(validClassic());
    ASSERT_TRUE(model.addSavedDevice(parseJson(R"({"name": "kit", "address": "AA:BB:CC:DD:EE:01"})")));
    EXPECT_FALSE(model.addSavedDevice(parseJson(R"({"name": "kit", "address": "AA:BB:CC:DD:EE:02"})")));
    EXPECT_EQ("A Saved Network with the name [kit] already exists.", model.getError());
    EXPECT_FALSE(model.addSavedDevice(parseJson(R"({"name": "other", "address": "AA:BB:CC:DD:EE:01"})")));
    EXPECT_EQ("A Saved Device with address [AA:BB:CC:DD:EE:01] already exists.", model.getError());
    EXPECT_FALSE(model.addSavedDevice(parseJson(R"({"name": "other", "address": "AA:BB"})")));
    EXPECT_FALSE(model.editSavedDevice(3, parseJson(R"({"name": "x", "address": ""})")));
    EXPECT_FALSE(model.removeSavedDevice(1));
    EXPECT_TRUE(model.removeSavedDevice(0));
    EXPECT_EQ(0u, model["savedDevices"].size());

    NRV::GWX::BluetoothLowEnergy lowEnergy(validLowEnergy());
    // The Low Energy model accepts a saved device with an empty interface and address, but it
    // refuses a repeated name with the same text as the classic model.
    EXPECT_TRUE(lowEnergy.addSavedDevice(parseJson(R"({"name": "kit", "interface": "", "address": ""})")));
    EXPECT_FALSE(lowEnergy.addSavedDevice(parseJson(R"({"name": "kit", "interface": "", "address": ""})")));
    EXPECT_EQ("A Saved Network with the name [kit] already exists.", lowEnergy.getError());
}

TEST(BluetoothSettings, StoredAdapterAddressUnlessTooLong) {
    Json::Value data = validClassic();
    data["mac"] = "AA:AA:AA:AA:AA:AA";
    // A stored "mac" of normal length is returned as it is.
    EXPECT_EQ("AA:AA:AA:AA:AA:AA", NRV::GWX::Bluetooth(data).getMacAddress());
    // Disabled: nothing is asked of the adapter.
    data["mac"] = std::string(251, 'A');
    // A 251-character stored value is not returned. The all-zero address comes back instead, and
    // since the model is disabled the adapter is not asked.
    EXPECT_EQ("00:00:00:00:00:00", NRV::GWX::Bluetooth(data).getMacAddress());
}

}  // namespace
