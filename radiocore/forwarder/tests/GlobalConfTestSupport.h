#pragma once
// The process state the global_conf.json writers read, made fresh for each
// case inside the private root: configuration, region, hardware, device
// information, the board's starting document and the output folder.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Forwarder/GlobalConf.h"
#include "Forwarder/GlobalConfSections.h"
#include "Process/ChannelPlanSetup.h"
#include "Process/HardwareFlags.h"
#include "Process/ProcessIdentity.h"
#include "TestRoot.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Paths.h"

namespace GlobalConfTest {

const char* const LORA_PATH = "/var/run/lora";
const char* const BOARD_DOCUMENT = "/var/config/lora/global_conf.json";
const char* const SHIPPED_DOCUMENT = "/opt/lora/global_conf.json";
const char* const CARD1_EUI = "00-80-00-00-A0-00-12-34";
const char* const CARD2_EUI = "00-80-00-00-a0-00-56-78";

inline Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    builder.settings_["allowComments"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors << "\n" << text;
    return value;
}

// The value as it reads back from its JSON text, where every number that
// fits is a signed integer, as in a parsed expected value.
inline Json::Value normalised(const Json::Value& value) { return parse(Json::writeString(Json::StreamWriterBuilder(), value)); }

inline std::string sourceFile(const std::string& relativePath) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/radiocore/forwarder/tests/" + relativePath);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Adds every member of `extra` to `target`, objects member by member.
inline void merge(Json::Value& target, const Json::Value& extra) {
    for (const std::string& name : extra.getMemberNames()) {
        if (extra[name].isObject() && target[name].isObject()) merge(target[name], extra[name]);
        else target[name] = extra[name];
    }
}

// Where two documents differ, one line per member ("" when equal).
inline std::string differences(const Json::Value& expected, const Json::Value& actual, const std::string& path = "") {
    if (expected == actual) return std::string();
    if (expected.isObject() && actual.isObject()) {
        std::string lines;
        for (const std::string& name : expected.getMemberNames()) {
            if (!actual.isMember(name)) lines += path + "/" + name + ": missing\n";
            else lines += differences(expected[name], actual[name], path + "/" + name);
        }
        for (const std::string& name : actual.getMemberNames()) {
            if (!expected.isMember(name)) lines += path + "/" + name + ": not expected " + actual[name].toStyledString();
        }
        return lines;
    }
    if (expected.isArray() && actual.isArray() && expected.size() == actual.size()) {
        std::string lines;
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
            lines += differences(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
        }
        return lines;
    }
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    return path + ": expected " + Json::writeString(compact, expected) + ", written " + Json::writeString(compact, actual) +
           "\n";
}

// The keys every case shares; a case adds or replaces its own.
inline Json::Value baseConfiguration() {
    return parse(R"({
        "lora": {"sxOffset": -160, "lbtRssiOffset": -4, "lbtRssiTarget": -80, "lbtScanTime": 5000,
                 "lbtEnabled": false, "antennaGain": 3, "maxTxPower": 27,
                 "beaconLatitude": 45.5, "beaconLongitude": -73.25},
        "network": {"public": 1},
        "udp": {"upstreamPort": 1790, "downstreamPort": 1792}
    })");
}

class GlobalConfFixture : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        networkServerConfig() = Json::Value(Json::objectValue);
        regionOffsets() = RegionOffsets();
        hardwareFlags() = HardwareFlags();
        processIdentity().deviceInfo = Json::Value(Json::objectValue);
        chipIndex() = 0;
        NRV::Testing::removeTree(NRV::Paths::map(LORA_PATH));
        // The board's layout: each card's packet forwarder has its folder.
        NRV::Paths::makeDirectories(NRV::Paths::map(std::string(LORA_PATH) + "/1"));
        NRV::Paths::makeDirectories(NRV::Paths::map(std::string(LORA_PATH) + "/2"));
        NRV::Testing::removeTree(NRV::Paths::map("/var/config/lora"));
        NRV::Testing::removeTree(NRV::Paths::map("/opt/lora"));
        NRV::Testing::removeTree(NRV::Paths::map("/sys/devices/platform/nrv-io"));
    }

    // The base configuration with `lora` and the other sections of
    // `overrides` merged in, the region set up for `plan`.
    static void configure(const std::string& plan, const std::string& overrides = "{}") {
        Json::Value configuration = baseConfiguration();
        merge(configuration, parse(overrides));
        configuration["lora"]["channelPlan"] = plan;
        networkServerConfig() = configuration;
        ASSERT_TRUE(setUpChannelPlan()) << plan;
    }

    static void deviceInformation(const std::string& text) { processIdentity().deviceInfo = parse(text); }

    static void startingDocument(const std::string& text) { NRV::Testing::writeBoardFile(BOARD_DOCUMENT, text); }

    static std::string writtenText(int card) {
        return NRV::Testing::readBoardFile(std::string(LORA_PATH) + "/" + std::to_string(card) + "/global_conf.json");
    }
    static bool written(int card) { return !writtenText(card).empty(); }
    static Json::Value writtenDocument(int card) { return parse(writtenText(card)); }

    static const Json::Value& lora() { return networkServerConfig()["lora"]; }
    static const Json::Value& channelTable() { return networkServerConfig()["packetForwarders"]; }
};

}  // namespace GlobalConfTest
