// The network server's settings: the shipped defaults pass, and the rules
// that only this model has (EUI texts, whitelist, address range, the long
// forwarder configuration, 64-bit frequencies) refuse with their texts.
#include <string>

#include <gtest/gtest.h>

#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "controllers/lora/LoraNetwork.h"
#include "controllers/lora/LoraNetworkController.h"

using NRV::GWX::LoraNetwork;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;

namespace {

// Reads the default database from the source tree and returns its loraNetwork collection. Every
// refusal case starts from these settings, so each case differs from a valid configuration only in
// the field it changes.
Json::Value shippedSettings() {
    std::string text;
    NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", text);
    Json::Value layer;
    Json::Reader().parse(text, layer);
    return layer["loraNetwork"];
}

// Builds a whitelist entry with a fixed appeui and a 32-hex-digit appkey. Only the deveui varies,
// and the class defaults to "A".
Json::Value device(const std::string& deveui, const std::string& deviceClass = "A") {
    Json::Value value;
    value["deveui"] = deveui;
    value["appeui"] = "00-11-22-33-44-55-66-77";
    value["appkey"] = "00112233445566778899aabbccddeeff";
    value["class"] = deviceClass;
    return value;
}

// The error text of validating the settings after `change`; "" when valid.
template <typename Change>
std::string refusal(Change change) {
    // A fresh copy for each call, so one case's change never reaches the next.
    Json::Value settings = shippedSettings();
    change(settings);
    LoraNetwork model(settings);
    if (model.isValid()) return "";
    // Every refusal is expected to carry code 400, whatever its text.
    EXPECT_EQ(400, model.getErrorCode());
    return model.getError();
}

// addressValue joins hex groups into one number. ':' and '-' separators are accepted, and so is no
// separator: "0A:0B" gives 0x0A0B. Empty text and text that does not start with hex give 0.
TEST(LoraNetworkTest, AddressValuesFoldTheHexGroups) {
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"00:00:00:01", 1},
        {"0A:0B", 0x0A0B},
        {"FF:FF:FF:FE", 0xFFFFFFFEull},
        {"0011223344556677", 0x0011223344556677ull},
        {"00-11-22-33-44-55-66-77", 0x0011223344556677ull},
        {"00:11:22:33:44:55:66:77", 0x0011223344556677ull},
        {"", 0},
        {"zz:01", 0},
        {"01::02", 1},  // reading stops where no number follows the separator
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, LoraNetwork::addressValue(c.text)) << c.text;
}

// bandOfProductId reads the band from the product id: 868, 915 or 2400, else 0. A trailing newline
// is tolerated, as in "NRV-LORA-915\n". The ids that do not start with "NRV-LORA-" are mapped as
// the table shows, and "433" and an empty id give 0.
TEST(LoraNetworkTest, CardBandsComeFromTheProductId) {
    const struct {
        const char* productId;
        int band;
    } cases[] = {
        {"NRV-LORA-868", 868},  {"NRV-LORA-915\n", 915}, {"NRV-LORA-2G4", 2400}, {"NRV-LORA-433", 0},
        {"BRSAP3-003E00", 868}, {"PXBD-003U00", 915},    {"PXBD-003X00", 0},     {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.band, LoraNetwork::bandOfProductId(c.productId)) << c.productId;
}

// Baseline for every case below: the unchanged defaults must validate with no error text.
TEST(LoraNetworkTest, TheShippedDefaultsPass) { EXPECT_EQ("", refusal([](Json::Value&) {})); }

// The same deveui written with dashes, colons or no separator counts as one device. A second entry
// in another notation is therefore a duplicate, and the error names the second device and index 0.
// A 17-digit deveui, non-hex digits and a lowercase class are refused for the first device.
TEST(LoraNetworkTest, WhitelistDevicesNeedEuiTextsAClassAndADistinctDevEui) {
    const struct {
        Json::Value first, second;
        std::string text;
    } cases[] = {
        {device("0011223344556677"), device("00-11-22-33-44-55-66-78"), ""},
        {device("00112233445566778"), Json::Value(), "[whitelist][devices][0]  Invalid deveui"},
        {device("0011223344556677", "a"), Json::Value(), "[whitelist][devices][0]  Invalid class, expects A, B or C"},
        {device("0011223344556677"), device("00:11:22:33:44:55:66:77"),
         "device 00:11:22:33:44:55:66:77 already exists at index 0"},
        {device("00112233445566gg"), Json::Value(), "[whitelist][devices][0]  Invalid deveui"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, refusal([&c](Json::Value& s) {
                      s["whitelist"]["devices"].append(c.first);
                      // A null second device means the case appends only one entry.
                      if (!c.second.isNull()) s["whitelist"]["devices"].append(c.second);
                  }));
    }
    // An appkey of only four hex characters is refused, although the deveui is valid.
    Json::Value shortKey = device("0011223344556677");
    shortKey["appkey"] = "0011";
    EXPECT_EQ("[whitelist][devices][0]  Invalid appkey",
              refusal([&](Json::Value& s) { s["whitelist"]["devices"].append(shortKey); }));
}

// Start and end must both lie from 00:00:00:01 to FF:FF:FF:FE, and the end must not be below the
// start. With both at zero, both ends are out of range, and the start's text is the one reported.
TEST(LoraNetworkTest, TheAddressRangeLiesWithinTheDeviceAddresses) {
    const std::string start = "Invalid Address Range Start. The range is 00:00:00:01 - FF:FF:FF:FE";
    const std::string end = "Invalid Address Range End. The range is 00:00:00:01 - FF:FF:FF:FE";
    const std::string order =
        "Invalid Address Range. Address Range End must be higher or equal to Address Range Start";
    const struct {
        const char* start;
        const char* end;
        std::string text;
    } cases[] = {
        {"00:00:00:00", "00:00:00:05", start}, {"00:00:00:01", "FF:FF:FF:FF", end},
        {"00:00:00:05", "00:00:00:01", order}, {"00:00:00:01", "FF:FF:FF:FE", ""},
        {"00:00:00:00", "00:00:00:00", start},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, refusal([&c](Json::Value& s) {
                      s["addressRange"]["start"] = c.start;
                      s["addressRange"]["end"] = c.end;
                  }))
            << c.start << " " << c.end;
    }
}

// Length limits are inclusive: 10000 characters of forwarder configuration pass and 10001 fail.
// Frequencies must be 64-bit unsigned numbers: the largest uint64 passes, while -1, 1.5 and
// numeric text fail. gwID must be a 16-hex EUI string. "public" must be an unsigned number, not a
// boolean. A negative antennaGain passes.
TEST(LoraNetworkTest, FieldRulesOfTheSections) {
    const struct {
        const char* section;
        const char* key;
        Json::Value value;
        std::string text;
    } cases[] = {
        {"lora", "packetForwarderConfig", std::string(10000, 'x'), ""},
        {"lora", "packetForwarderConfig", std::string(10001, 'x'),
         "[packetForwarderConfig] can be a maximum of 10000 characters"},
        {"lora", "channelPlan", std::string(251, 'x'), "[channelPlan] can be a maximum of 250 characters"},
        {"lora", "beaconFrequency", Json::UInt64(18446744073709551615ull), ""},
        {"lora", "beaconFrequency", -1, "[beaconFrequency] must be an unsigned 64-bit integer"},
        {"lora", "pingSlotFrequency", "869525000", "[pingSlotFrequency] must be an unsigned 64-bit integer"},
        {"packetForwarder", "beaconFrequency", 1.5, "[beaconFrequency] must be an unsigned 64-bit integer"},
        {"packetForwarder", "gwID", "00-80-00-00-00-00-00-01", ""},
        {"packetForwarder", "gwID", "008000000000000", "[gwID] Invalid gwID"},
        {"packetForwarder", "gwID", 5, "[gwID] must be a string"},
        {"network", "public", true, "[public] must be an unsigned integer"},
        {"lora", "antennaGain", -3, ""},
    };
    for (const auto& c : cases) {
        // Each case sets one key of one section and compares the full refusal text, with ""
        // meaning valid.
        EXPECT_EQ(c.text, refusal([&c](Json::Value& s) { s[c.section][c.key] = c.value; })) << c.key;
    }
    // Removing the mqtt section leaves its enabled check nothing to inspect.
    EXPECT_EQ("node is not an object, cannot check [enabled] property.",
              refusal([](Json::Value& s) { s.removeMember("mqtt"); }));
    // A salt without a baseKey is refused. Setting both passes, as the next check shows.
    EXPECT_EQ("[baseKey] property is not set", refusal([](Json::Value& s) { s["network"]["salt"] = "s"; }));
    EXPECT_EQ("", refusal([](Json::Value& s) {
                  s["network"]["salt"] = "s";
                  s["network"]["baseKey"] = "k";
              }));
}

}  // namespace

namespace {

TEST(LoraNetworkMigrationTest, OlderVersionsGetTheirFixUps) {
    // One stored configuration per version, migrated into a layer at version 21. Stored "public"
    // (true) comes through as 1 for versions 0 and 11 and stays true for 12 and 13. Only version
    // 13 keeps the stored db path. Manual mode is expected when a forwarder configuration is
    // stored and the version is 0 or 12.
    const struct {
        int version;  // 0: none stored
        bool forwarderConfig;
        Json::Value isPublic;
        const char* db;
        bool manualMode;
    } cases[] = {
        {0, true, 1, "/default.db", true},       {11, false, 1, "/default.db", false},
        {12, true, true, "/default.db", true},   {13, true, true, "/stored.db", false},
    };
    for (const auto& c : cases) {
        Json::Value layer;
        layer["loraNetwork"]["__v"] = 21;
        layer["loraNetwork"]["db"] = "/default.db";
        layer["loraNetwork"]["network"]["public"] = 0;
        layer["loraNetwork"]["packetForwarder"]["manualMode"] = false;
        Json::Value stored;
        Json::Value& lora = stored["loraNetwork"];
        // Version 0 leaves "__v" out entirely, so the collection looks as if it was stored before
        // versioning.
        if (c.version != 0) lora["__v"] = c.version;
        lora["db"] = "/stored.db";
        lora["network"]["public"] = true;
        lora["lora"]["packetForwarderMode"] = true;
        // An empty configuration in the version 11 case is expected to leave manual mode off.
        lora["lora"]["packetForwarderConfig"] = c.forwarderConfig ? "{\"gateway_conf\":{}}" : "";
        NRV::GWX::LoraNetworkController controller;
        ASSERT_TRUE(controller.migrate(layer, stored));
        const Json::Value& migrated = layer["loraNetwork"];
        EXPECT_EQ(c.isPublic, migrated["network"]["public"]) << c.version;
        EXPECT_EQ(c.db, migrated["db"].asString()) << c.version;
        EXPECT_EQ(c.manualMode, migrated["packetForwarder"]["manualMode"].asBool()) << c.version;
        // Whatever the stored version, the result carries the layer's version.
        EXPECT_EQ(21, migrated["__v"].asInt());
    }
}

TEST(LoraNetworkMigrationTest, AnswersWhetherItsLastMergeSucceeded) {
    // Deeper than any merge goes.
    Json::Value deep(Json::objectValue);
    // Twelve nested objects, each holding the previous one under "n".
    for (int level = 0; level < 12; ++level) {
        Json::Value outer(Json::objectValue);
        outer["n"] = deep;
        deep = outer;
    }
    const struct {
        const char* name;
        bool versionedBase;
        Json::Value stored;
        bool answer;
    } cases[] = {
        {"versioned, merged", true, parseJson(R"({"__v": 20, "network": {"name": "n"}})"), true},
        {"versioned, too deep", true, deep, false},
        {"first version, merged", false, parseJson(R"({"network": {"name": "n"}})"), true},
        {"first version, too deep", false, deep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value layer;
        layer["loraNetwork"]["db"] = "/default.db";
        // Without "__v" in the layer, migrate takes its first-version path. Both paths must report
        // a merge that went too deep.
        if (c.versionedBase) layer["loraNetwork"]["__v"] = 21;
        Json::Value stored;
        stored["loraNetwork"] = c.stored;
        LogCapture log;
        NRV::GWX::LoraNetworkController controller;
        EXPECT_EQ(c.answer, controller.migrate(layer, stored));
        // A failed merge is expected to log a line starting with the migration tag, and a
        // successful one none. In every case, though, the layer's version is set to 21.
        EXPECT_EQ(!c.answer, log.contains("[CONTROLLER][MIGRATION] [")) << log.text();
        EXPECT_EQ(21, layer["loraNetwork"]["__v"].asInt());
    }
}

}  // namespace
