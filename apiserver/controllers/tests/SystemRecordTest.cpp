// The device record: its checks and their texts in check order, the
// capability and mode look-ups, the modem ports, the defaults and the file
// tag on both editions.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigurationDatabase.h"
#include "core/Notifiers.h"

using NRV::GWX::Notifiers;
using NRV::GWX::System;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// The record the gateway ships, which every start-up checks.
Json::Value shippedRecord() {
    // Reads the shipped default database from the source tree and keeps only its "system" member,
    // so every case starts from a fresh copy of that record.
    std::string shipped;
    NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", shipped);
    return parseJson(shipped)["system"];
}

// Each case applies one edit to a fresh shipped record and then checks three things: whether it is
// valid, the exact error text and the 400 code. An empty expected text means the record must pass
// and getError must stay empty.
TEST(SystemRecord, ChecksStopAtTheFirstFaultWithItsText) {
    using Change = std::function<void(Json::Value&)>;
    // The change is applied to the record before System is built from it. The what text labels any
    // failure through SCOPED_TRACE.
    struct Case {
        const char* what;
        Change change;
        // With the 250 'n' characters below, the longest deviceName that passes is 250 characters.
        // Appending one more character makes 251, the first length rejected.
        const char* error;  // "" when the record passes
    };
    // The datetime cases below show that hour 24 passes only as exactly 24:00:00. At 24:00:01,
    // month 13, day 32, year 0 or a missing time part, the datetime is rejected.
    const std::string longest(250, 'n');
    const Case cases[] = {
        {"the shipped record", [](Json::Value&) {}, ""},
        {"midnight written as hour 24", [](Json::Value& r) { r["datetime"] = "12/31/2024 24:00:00"; }, ""},
        {"hour 24 and a second", [](Json::Value& r) { r["datetime"] = "12/31/2024 24:00:01"; },
         "System invalid datetime."},
        {"month 13", [](Json::Value& r) { r["datetime"] = "13/01/2024 10:00:00"; }, "System invalid datetime."},
        {"day 32", [](Json::Value& r) { r["datetime"] = "01/32/2024 10:00:00"; }, "System invalid datetime."},
        {"year 0", [](Json::Value& r) { r["datetime"] = "01/01/0 10:00:00"; }, "System invalid datetime."},
        {"a date without its time", [](Json::Value& r) { r["datetime"] = "01/01/2024"; }, "System invalid datetime."},
        {"no datetime", [](Json::Value& r) { r.removeMember("datetime"); }, "[datetime] property is not set"},
        {"a datetime that is no text", [](Json::Value& r) { r["datetime"] = 5; }, "[datetime] must be a string"},
        {"250 characters", [&longest](Json::Value& r) { r["deviceName"] = longest; }, ""},
        {"251 characters", [&longest](Json::Value& r) { r["deviceName"] = longest + "n"; },
         "[deviceName] can be a maximum of 250 characters"},
        {"no capabilities", [](Json::Value& r) { r.removeMember("capabilities"); },
         "[capabilities] property is not set"},
        {"capabilities as text", [](Json::Value& r) { r["capabilities"] = "all"; }, "[capabilities] must be an object"},
        {"a required capability missing", [](Json::Value& r) { r["capabilities"].removeMember("cellPpp"); },
         "[cellPpp] property is not set"},
        {"a capability as the text true", [](Json::Value& r) { r["capabilities"]["tpm"] = "true"; },
         "[tpm] must be a boolean"},
        {"no Bluetooth or network-server switch",
         [](Json::Value& r) {
             // Removing both of these capabilities still passes, so they are optional. Removing
             // cellPpp, by contrast, is rejected.
             r["capabilities"].removeMember("bluetooth");
             r["capabilities"].removeMember("loraNetworkServer");
         },
         ""},
        {"cards as an object", [](Json::Value& r) { r["accessoryCards"] = Json::Value(Json::objectValue); },
         "[accessoryCards] must be an array"},
        {"signature check as text", [](Json::Value& r) { r["signedFirmwareValidation"] = "true"; },
         "[signedFirmwareValidation] must be a boolean"},
        {"no unsaved-changes flag", [](Json::Value& r) { r.removeMember("dbDirty"); }, "[dbDirty] property is not set"},
        {"FPGA version as text", [](Json::Value& r) { r["loraFpgaVersion"] = "31"; },
         "[loraFpgaVersion] must be an integer"},
        {"switch as an array", [](Json::Value& r) { r["ethSwitch"] = Json::Value(Json::arrayValue); },
         "[ethSwitch] must be an object"},
        {"a switch without its chip",
         [](Json::Value& r) { r["capabilities"]["ethSwitch"] = true; }, "[chip] property is not set"},
        {"a switch with no ports",
         [](Json::Value& r) {
             // Setting the ethSwitch capability makes the ethSwitch object's contents checked. A
             // chip is required, while an empty ports object is enough.
             r["capabilities"]["ethSwitch"] = true;
             r["ethSwitch"] = parseJson(R"({"chip": "88E6", "ports": {}})");
         },
         ""},
        {"a port without its MAC",
         [](Json::Value& r) {
             // Each port needs a mac. An id of -1 fails the unsigned check, and a port that is no
             // object is reported under its own key, lan1.
             r["capabilities"]["ethSwitch"] = true;
             r["ethSwitch"] = parseJson(R"({"chip": "88E6", "ports": {"lan1": {"id": 1}}})");
         },
         "[mac] property is not set"},
        {"a port with a negative id",
         [](Json::Value& r) {
             r["capabilities"]["ethSwitch"] = true;
             r["ethSwitch"] = parseJson(R"({"chip": "88E6", "ports": {"lan1": {"id": -1, "mac": "x"}}})");
         },
         "[id] must be an unsigned integer"},
        {"a port that is no object",
         [](Json::Value& r) {
             r["capabilities"]["ethSwitch"] = true;
             r["ethSwitch"] = parseJson(R"({"chip": "88E6", "ports": {"lan1": 1}})");
         },
         "[lan1] must be an object"},
        {"the mode in lower case", [](Json::Value& r) { r["mode"] = "router"; },
         "[mode] must be ROUTER, PPP-IP PASSTHROUGH, or SERIAL-MODEM PASSTHROUGH"},
        {"no mode", [](Json::Value& r) { r.removeMember("mode"); }, "[mode] property is not set"},
        {"two faults: the earlier check speaks",
         [](Json::Value& r) {
             // Both the mode and the imei are wrong, but only the imei error is reported. The imei
             // is checked earlier, and getError holds just the first fault found.
             r["mode"] = "router";
             r["imei"] = 5;
         },
         "[imei] must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh record per case keeps one case's edit from leaking into the next.
        Json::Value record = shippedRecord();
        c.change(record);
        System system(record);
        const bool valid = system.isValid();
        // On a mismatch the compact record is printed, so the failing input is visible.
        EXPECT_EQ(std::string(c.error).empty(), valid) << compactJson(record);
        EXPECT_EQ(c.error, system.getError());
        if (!valid) {
            // The code is asserted only for failing records; nothing is expected of it when the
            // record passes.
            EXPECT_EQ(400, system.getErrorCode());
        }
    }
}

// Capabilities and mode are read from partial records that are never validated. Each malformed or
// unknown entry falls back to false and ROUTER.
TEST(SystemRecord, CapabilitiesAndModeReadOnlyWhatIsThere) {
    struct Case {
        const char* record;
        bool cellPpp;
        int32_t mode;
    };
    // An empty record, capabilities given as a number, or a numeric mode each give false and
    // ROUTER. The text "true" does not count as a capability. Lower-case "router" is not matched,
    // but the fallback is ROUTER anyway.
    const Case cases[] = {
        {R"({})", false, System::ROUTER},
        {R"({"capabilities": 1, "mode": 2})", false, System::ROUTER},
        {R"({"capabilities": {"cell": true}, "mode": "router"})", false, System::ROUTER},
        {R"({"capabilities": {"cellPpp": "true"}, "mode": "PPP-IP PASSTHROUGH"})", false, System::PPP_PASSTHROUGH},
        {R"({"capabilities": {"cellPpp": true}, "mode": "SERIAL-MODEM PASSTHROUGH"})", true,
         System::SERIAL_PASSTHROUGH},
        {R"({"capabilities": {"cellPpp": false}, "mode": "ROUTER"})", false, System::ROUTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // The look-ups must work on records that isValid would reject, because nothing is
        // validated here.
        const System system(parseJson(c.record));
        EXPECT_EQ(c.cellPpp, system.hasCapability("cellPpp"));
        EXPECT_EQ(c.mode, system.getMode());
    }
}

// Any string product id sets both modem ports, even an empty one. A missing id, a number or a
// 251-character string sets neither.
TEST(SystemRecord, AProductIdGivesTheModemPorts) {
    const std::string tooLong(251, 'p');
    struct Case {
        Json::Value productId;
        bool ports;
    };
    // tooLong has 251 characters, one more than the longest deviceName accepted above.
    const Case cases[] = {{"NRV-TZH1", true}, {"", true}, {Json::Value(), false}, {7, false}, {tooLong, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(compactJson(c.productId));
        Json::Value record(Json::objectValue);
        // A null product id is left out of the record rather than stored, so that case covers the
        // missing key.
        if (!c.productId.isNull()) record["productId"] = c.productId;
        const System system(record);
        // The default "" is returned when the port member is absent.
        EXPECT_EQ(c.ports ? "/dev/modem_at0" : "", system.get("ppptty", "").asString());
        EXPECT_EQ(c.ports ? "/dev/modem_at1" : "", system.get("cmdtty", "").asString());
    }
}

TEST(SystemRecord, TheDefaultHostNameComesFromTheBoardFile) {
    // The board's default layer supplies the system defaults, including deviceHostname.
    writeBoardFile("/etc/db_default.json", R"({"system": {"deviceHostname": "from-layer", "mode": "ROUTER"}})");
    // The live database file is written with mode 0600 and an empty system object. The reload must
    // succeed before System reads its defaults.
    writeBoardFile("/var/config/db.json", R"({"system": {}})", 0600);
    ASSERT_TRUE(NRV::GWX::Database::instance().reload());

    // Without the hostname file, the host name comes from the default layer.
    removeBoardPath("/etc/hostname.default");
    System system;
    EXPECT_EQ(parseJson(R"({"deviceHostname": "from-layer", "mode": "ROUTER"})"), system.getDefaults());

    // The file's surrounding spaces and newline are trimmed, and its name replaces the layer's
    // while mode stays. The same System object sees the new file, so the defaults are not fixed
    // when it is constructed.
    writeBoardFile("/etc/hostname.default", "  gw-42 \n");
    EXPECT_EQ(parseJson(R"({"deviceHostname": "gw-42", "mode": "ROUTER"})"), system.getDefaults());
}

TEST(SystemRecord, FileTagsCarryIdentityFirmwareAndDateWithoutSlashes) {
    // tm_year counts years since 1900, so 125 is 2025, and tm_mon is zero-based, so 2 is March.
    // The tag writes this date month first, as 03_07_2025, and leaves out the hour and minute.
    std::tm march7{};
    march7.tm_year = 125;
    march7.tm_mon = 2;
    march7.tm_mday = 7;
    march7.tm_hour = 23;
    march7.tm_min = 59;
    struct Case {
        uint8_t platform;
        const char* tag;
    };
    const Case cases[] = {
        {Notifiers::GWX, "NRV-TZH1_6_3_0_03_07_2025"},
        {Notifiers::QLP, "NRV-TZH1_6_3_0_03_07_2025"},
        {Notifiers::UNKNOWN, "NRV-TZH1_6_3_0_03_07_2025"},
        {Notifiers::TVK, "6_3_0_12_03_07_2025"},
    };
    // Both firmware fields are set so that each edition can pick its own.
    const System system(parseJson(R"({"productId": "NRV-TZH1", "firmware": "6.3.0", "firmwareRelease": "6.3.0.12"})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(Notifiers::platformName(c.platform));
        EXPECT_EQ(c.tag, system.buildFileTag(c.platform, march7));
    }
    // The tag of today's date holds no "/" either.
    EXPECT_EQ(std::string::npos, system.buildFileTag().find('/'));
}

}  // namespace
