// The device, live-device and session commands of radiocore's console end to
// end: one device's life from "device add" to "device delete", asked over raw
// UDP and through radioctl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RadiocoreConsole.h"

namespace {
namespace RadiocoreDeviceConsoleCases {

using namespace NRV::Testing;

// Prefix of the console's answer to a line it cannot parse; rows add the quoted line and the word
// position, so "device json" expects this prefix, then "\"device json\"", then "Word 2".
const std::string SYNTAX = "Syntax error in command ";
// Written with the console's own newlines and tab indents, because each row's expected answer is
// plain text.
const std::string SUCCESS = "{\n\t\"status\" : \"success\"\n}";

// Builds the console's failure object with the message first and the status second. The message
// goes in as given, without escaping: fail("Network base key is not set") gives {\n\t"message" :
// "Network base key is not set",\n\t"status" : "fail"\n}.
std::string fail(const std::string& message) { return "{\n\t\"message\" : \"" + message + "\",\n\t\"status\" : \"fail\"\n}"; }

// In order: each row relies on the rows before it.
std::vector<ConsoleCase> deviceLifeCases() {
    // The device's EUI as 16 hex digits. Later rows also look it up as "00:80:00:00:00:A0:00:1C",
    // and the console finds the same device.
    const std::string eui = "0080000000a0001c";
    // The dashed form the console writes back in lists, JSON fields and messages, whichever form
    // the command used.
    const std::string euiText = "00-80-00-00-00-a0-00-1c";
    // The count reaches 2 after only one clean add, because the array add keeps its first entry
    // (0000000000000001) before failing at index 1. "device delete all" at the end removes that
    // second device, so the list ends as empty as it began. The session rows need the class C
    // device and its dev_addr 01020304. A second session on that address is refused, and "device
    // config 01020304" fails only once the session is deleted.
    return {
        {"device list json", "[]\r\n"},
        {"device count", "{\n\t\"count\" : 0\n}"},
        {"device " + eui, fail("Device for " + euiText + " not found")},
        {"device json", SYNTAX + "\"device json\"\nWord 2\n"},
        {"device delete", "usage: device delete <DEV-EUI>\n"},
        {"device keygen", "usage: device keygen <DEV-EUI> [APP-EUI]\n"},
        {"device keygen " + eui, fail("Network base key is not set")},
        {"device add {\"deveui\":\"" + eui + "\",\"name\":\"boiler\",\"class\":\"C\"}", SUCCESS},
        {"device add {\"deveui\":\"" + euiText + "\"}",
         fail("Failed to create device, device with provided device EUI already exists")},
        {"device add [{\"deveui\":\"0000000000000001\"},{\"deveui\":\"12\"}]", fail("Failed to parse 'deveui' at index 1")},
        {"device add nonsense", fail("Invalid json device configuration, array or object expected")},
        {"device add " + std::string(65, '[') + std::string(65, ']'),
         fail("Invalid json device configuration, arrays and objects nest deeper than 64 levels")},
        {"device count", "{\n\t\"count\" : 2\n}"},
        {"device 00:80:00:00:00:A0:00:1C", "\t\"deveui\" : \"" + euiText + "\",\n", ConsoleCase::CONTAINS},
        {"device " + eui, "\t\"class\" : \"C\",\n", ConsoleCase::CONTAINS},
        {"device list", "Dev EUI                  Serial      Product     HW Version", ConsoleCase::STARTS},
        {"device list", "\n" + euiText + "  ", ConsoleCase::CONTAINS},
        {"device page 0", "\"name\" : \"boiler\",\n", ConsoleCase::CONTAINS},
        {"device stats", "Dev Addr     Dev EUI                  Class  Joined                Seq Num", ConsoleCase::STARTS},
        {"device stats json", "[]\r\n"},
        {"device update " + eui + " name x", fail("Device '" + eui + "' not found")},
        {"device reset " + eui, fail("Device " + eui + " does not exist")},
        {"session list json", "[]\r\n"},
        {"session 0000000000000000", SYNTAX + "\"session 0000000000000000\"\nWord 2\n"},
        {"session add {\"deveui\":\"" + eui + "\",\"dev_addr\":\"01020304\",\"appeui\":\"0080000000000099\","
         "\"fnwk_sint_key\":\"2b7e151628aed2a6abf7158809cf4f3c\"}",
         SUCCESS},
        {"session add {\"deveui\":\"0000000000000001\",\"dev_addr\":\"01020304\"}",
         fail("Failed to create session, session for provided dev_addr already exists")},
        {"session add {\"deveui\":\"0000000000000001\",\"dev_addr\":\"01020305\",\"multicast\":3}",
         fail("Invalid 'multicast', expected (1 or 2)")},
        {"session count", "{\n\t\"count\" : 1\n}"},
        {"session " + euiText, "\t\"dev_addr\" : \"01020304\",\n", ConsoleCase::CONTAINS},
        {"session list", "\n" + euiText + "  00-00-00-00-00-00-00-00  00-80-00-00-00-00-00-99  01020304  ",
         ConsoleCase::CONTAINS},
        {"session page 0 json", "\"fnwk_sint_key\" : \"2b7e151628aed2a6abf7158809cf4f3c\",\n", ConsoleCase::CONTAINS},
        {"device stats", "\n01:02:03:04  " + euiText + "  C      ", ConsoleCase::CONTAINS},
        {"device config", "usage: device config <DEV-ADDR>\n"},
        {"device config 0x01020304 json", "\t\"dsKey\" : \"(Not Set)\",\n", ConsoleCase::CONTAINS},
        {"device config 01-02-03-04", "\n01:02:03:04  " + euiText + "  C      00-80-00-00-00-00-00-99  ",
         ConsoleCase::CONTAINS},
        {"device update " + eui + " name Tank-3", SUCCESS},
        {"device " + eui, "\t\"name\" : \"Tank-3\",\n", ConsoleCase::CONTAINS},
        {"device update " + eui + " nskey 00", fail("Invalid device setting 'nskey' value '00'")},
        {"device update {\"deveui\":\"" + eui + "\",\"tags\":\"t\"}",
         fail("No device setting provided, options are 'class' or device configuration as json")},
        {"device update {\"deveui\":\"" + eui + "\",\"network_profile_id\":0}", SUCCESS},
        {"device reset " + eui, SUCCESS},
        {"session reset " + eui, SUCCESS},
        {"session update", fail("Unable to parse json, object expected")},
        {"session update {\"deveui\":\"" + eui + "\",\"up_counter\":5}", SUCCESS},
        {"session update {\"deveui\":\"0000000000000001\",\"up_counter\":5}",
         fail("Failed to find device session, no session for provided device EUI exists")},
        {"session delete", "usage: session delete <DEV-EUI>\n"},
        {"session delete 0000000000000001", fail("Device session 0000000000000001 not found")},
        {"session delete " + eui, SUCCESS},
        {"session " + eui, fail("Session for " + euiText + " not found")},
        {"device config 01020304", fail("Device 01020304 does not exist")},
        {"device delete " + eui, SUCCESS},
        {"device delete " + eui, fail("Device " + eui + " does not exist")},
        {"device delete all", SUCCESS},
        {"device list json", "[]\r\n"},
    };
}

// Gives each test its own rig, so the second test can add the same EUI again without a duplicate
// error.
class RadiocoreDeviceConsoleTest : public ::testing::Test {
protected:
    // If the rig does not start, the ASSERT ends the test before any row runs and prints the rig's
    // log to show why.
    void SetUp() override { ASSERT_TRUE(rig.start()) << rig.log(); }

    RadiocoreConsoleRig rig;
};

// The full list of rows runs in order, each line sent over raw UDP with rig.ask.
TEST_F(RadiocoreDeviceConsoleTest, DeviceAndSessionLifeOverUdp) {
    // Only the lambda chooses the transport; the expected answers are the same rows that radioctl
    // would have to match.
    expectAnswers([this](const std::string& line) { return rig.ask(line); }, deviceLifeCases());
}

TEST_F(RadiocoreDeviceConsoleTest, JsonArgumentsThroughRadioctl) {
    // radioctl waits for the answer to end, so only the rows whose words
    // travel differently (JSON arguments, usage lines) go this way.
    const std::string eui = "0080000000a0001c";
    // This list repeats the life in short: add, read, usage line, session add and update, stats,
    // delete. The last row expects an empty session list after "device delete" alone, so deleting
    // a device also takes its session.
    const std::vector<ConsoleCase> cases = {
        {"device add {\"deveui\":\"" + eui + "\",\"name\":\"boiler\"}", SUCCESS},
        {"device " + eui, "\t\"name\" : \"boiler\",\n", ConsoleCase::CONTAINS},
        {"device delete", "usage: device delete <DEV-EUI>\n"},
        {"session add {\"deveui\":\"" + eui + "\",\"dev_addr\":\"01020304\"}", SUCCESS},
        {"session update {\"deveui\":\"" + eui + "\",\"multicast\":\"c\"}", SUCCESS},
        {"device stats json", "\"dev_addr\" : \"01:02:03:04\",\n", ConsoleCase::CONTAINS},
        {"device delete " + eui, SUCCESS},
        {"session list json", "[]\r\n"},
    };
    // The same checks, but each line goes through rig.radioctl instead of a raw datagram.
    expectAnswers([this](const std::string& line) { return rig.radioctl(line); }, cases);
}

}  // namespace RadiocoreDeviceConsoleCases
}  // namespace
