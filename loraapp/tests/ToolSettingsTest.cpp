// The tool settings file: reading, writing, defaults and checks.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/ToolSettings.h"
#include "RadioctlStandIn.h"
#include "TestRoot.h"

namespace {

using NRV::LoRa::Eui64;
using NRV::Testing::LogCapture;
using NRV::Testing::writeBoardFile;

// A path inside the test root; each case rewrites it before loading.
const char* const SETTINGS_FILE = "/var/run/.fota/mcm_settings";

// One load scenario. `loads` is what loadFromFile returns, and `logged` is the text after "ERROR
// ". `check`, when set, also runs after a failed load.
struct LoadCase {
    const char* name;
    std::string content;
    bool loads;
    const char* logged;  // the error line, when it fails
    std::function<void(const ToolSettings&)> check;
};

// Rejected: null, fractions or out-of-range numbers under known keys, nested objects under unknown
// keys, bad EUIs and a non-object root. Ignored: wrong types, most negatives and unknown keys.
TEST(ToolSettingsFile, LoadsWhatFitsAndRefusesTheRestWithOneErrorLine) {
    const LoadCase cases[] = {
        {"empty file", "", false, "The document is empty.", nullptr},
        {"null value", R"({"keep_log":null})", false, "Terminate parsing due to Handler error.", nullptr},
        {"false loads", R"({"keep_log":false})", true, nullptr,
         [](const ToolSettings& s) {
             // presenceMask records which top-level fields were read; false still counts as
             // present.
             EXPECT_EQ(ToolSettings::KEEP_LOG, s.presenceMask());
             EXPECT_FALSE(s.getKeepLog());
         }},
        {"message members", R"({"multicastMessage":{"messagePort":10,"messagePayload":"0102"}})", true, nullptr,
         [](const ToolSettings& s) {
             EXPECT_EQ(ToolSettings::MULTICAST_MESSAGE, s.presenceMask());
             // Members inside multicastMessage set bits in their own messagePresenceMask, besides
             // MULTICAST_MESSAGE in the main mask.
             EXPECT_EQ(ToolSettings::MESSAGE_PORT | ToolSettings::MESSAGE_PAYLOAD, s.messagePresenceMask());
             EXPECT_EQ(10u, s.getMessagePort());
             EXPECT_EQ("0102", s.getMessagePayload());
             EXPECT_FALSE(s.hasMessageFormat());
         }},
        {"port at the top", R"({"messagePort":7,"messageFormat":"Base64"})", true, nullptr,
         [](const ToolSettings& s) {
             // messagePort and messageFormat are also accepted at the top level.
             EXPECT_TRUE(s.hasMessagePort());
             EXPECT_EQ(7u, s.getMessagePort());
             EXPECT_EQ(MessageFormat::Base64, s.getMessageFormat());
         }},
        {"enumeration texts are case-sensitive",
         R"({"transmission_type":"fota","schedule_source":"kelp","messageFormat":"hex"})", true, nullptr,
         [](const ToolSettings& s) {
             EXPECT_TRUE(s.hasTransmissionType());
             // Enumeration texts match case-sensitively. An unmatched transmission type stays
             // present but reads as Unsupported; the other enumerations read as Unknown.
             EXPECT_EQ(TransmissionType::Unsupported, s.getTransmissionType());
             EXPECT_STREQ("Unsupported", s.getTransmissionTypeText());
             EXPECT_EQ(ScheduleSource::Unknown, s.getScheduleSource());
             EXPECT_EQ(MessageFormat::Unknown, s.getMessageFormat());
         }},
        {"empty device list", R"({"endDeviceDeveuis":[]})", true, nullptr,
         [](const ToolSettings& s) {
             EXPECT_TRUE(s.hasEndDeviceDeveuis());
             EXPECT_TRUE(s.getEndDeviceDeveuis().empty());
         }},
        {"device list", R"({"endDeviceDeveuis":["00-80-00-00-00-00-00-01","0x0080000000000002"],"sleep_time":5})",
         true, nullptr,
         [](const ToolSettings& s) {
             ASSERT_EQ(2u, s.getEndDeviceDeveuis().size());
             // A DevEUI may be written dashed or as a 0x-prefixed number; colons are refused.
             EXPECT_EQ(Eui64(0x0080000000000001ull), s.getEndDeviceDeveuis()[0]);
             EXPECT_EQ(Eui64(0x0080000000000002ull), s.getEndDeviceDeveuis()[1]);
             EXPECT_EQ(5u, s.getSleepTime());
         }},
        {"bad device EUI", R"({"endDeviceDeveuis":["00:80:00:00:00:00:00:01"]})", false,
         "Terminate parsing due to Handler error.", nullptr},
        {"number in the device list", R"({"endDeviceDeveuis":[1]})", false, "Terminate parsing due to Handler error.",
         nullptr},
        {"bad multicast EUI", R"({"multicastDeveui":"00-80"})", false, "Terminate parsing due to Handler error.",
         nullptr},
        {"negative time bias", R"({"browserTimeBias":-60})", true, nullptr,
         [](const ToolSettings& s) { EXPECT_EQ(-60, s.getBrowserTimeBias()); }},
        {"time bias as written", R"({"browserTimeBias":4294967236})", true, nullptr,
         [](const ToolSettings& s) { EXPECT_EQ(-60, s.getBrowserTimeBias()); }},
        {"other negatives and misplaced types are ignored",
         R"({"sleep_time":-5,"ssleep_time":true,"keep_log":3,"fotaFile":1,"other":"x","more":false})", true, nullptr,
         [](const ToolSettings& s) { EXPECT_EQ(0u, s.presenceMask()); }},
        {"a fraction", R"({"sleep_time":1.5})", false, "Terminate parsing due to Handler error.", nullptr},
        {"a fraction under another key", R"({"ratio":1.5,"sleep_time":2})", true, nullptr,
         [](const ToolSettings& s) { EXPECT_EQ(2u, s.getSleepTime()); }},
        {"too large for the field", R"({"multicastGroupID":256})", false, "Terminate parsing due to Handler error.",
         nullptr},
        {"too large for 32 bits", R"({"networkID":4294967296})", false, "Terminate parsing due to Handler error.",
         nullptr},
        {"a nested object elsewhere", R"({"other":{"a":1}})", false, "Terminate parsing due to Handler error.",
         nullptr},
        {"text after the document", R"({} {})", false, "The document root must not be followed by other values.",
         nullptr},
        {"no object", R"([1])", false, "Terminate parsing due to Handler error.", nullptr},
        {"what came before an error stays",
         R"({"sleep_time":5,"multicastSessionType":"b","keep_log":null,"psleep_time":6})", false,
         "Terminate parsing due to Handler error.",
         [](const ToolSettings& s) {
             // Loading stops at the first rejected value, but what was read before it stays:
             // sleep_time and multicastSessionType are present, while keep_log and psleep_time are
             // not.
             EXPECT_EQ(ToolSettings::SLEEP_TIME | ToolSettings::MULTICAST_SESSION_TYPE, s.presenceMask());
             EXPECT_EQ('b', s.getMulticastSessionType());
         }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses a fresh ToolSettings and log capture, so masks and error lines cannot
        // carry over.
        writeBoardFile(SETTINGS_FILE, c.content);
        ToolSettings settings;
        LogCapture log;
        EXPECT_EQ(c.loads, settings.loadFromFile(SETTINGS_FILE));
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(std::string("ERROR ") + c.logged)) << log.text();
        }
        if (c.check) c.check(settings);
    }
}

// loadFromFile clears all presence before reading, so values set by hand and absent from the file
// are gone afterwards.
TEST(ToolSettingsFile, LoadingForgetsWhatWasPresentBefore) {
    ToolSettings settings;
    settings.setMessagePort(3);
    settings.setSleepTime(9);
    writeBoardFile(SETTINGS_FILE, R"({"messagePayload":"aa"})");
    ASSERT_TRUE(settings.loadFromFile(SETTINGS_FILE));
    EXPECT_FALSE(settings.hasSleepTime());
    EXPECT_FALSE(settings.hasMessagePort());
    EXPECT_TRUE(settings.hasMessagePayload());
}

// A missing file returns false and logs an error instead of throwing.
TEST(ToolSettingsFile, AMissingFileFailsCleanly) {
    ToolSettings settings;
    LogCapture log;
    EXPECT_FALSE(settings.loadFromFile("/var/run/.fota/no_such_file"));
    EXPECT_TRUE(log.contains("ERROR")) << log.text();
}

// saveToFile writes only present fields, in a fixed order, replacing the older contents. Reading
// the file back gives the same masks and the same text.
TEST(ToolSettingsFile, SavesThePresentFieldsInTheFileOrderAndReadsThemBack) {
    ToolSettings settings;
    settings.setFragmentationSetupMargin(5);
    settings.setFragmentationMaxParity(300);
    // Signed values are saved as their 32-bit unsigned pattern: -1 becomes 4294967295 and a bias
    // of -60 becomes 4294967236. Loading turns both back.
    settings.setMulticastSessionPeriodicity(-1);
    settings.setMulticastSessionTimeout(4);
    settings.setMaxSessionSeconds(16);
    settings.setSetupWaitTime(30);
    settings.setNetworkID(0x13);
    settings.setMulticastGroupID(2);
    // 0xF0DA1234 is saved in decimal as 4040823348, and network id 0x13 as 19.
    settings.setMulticastAddress(0xF0DA1234);
    settings.setMulticastSessionType('B');
    settings.setKelpPath("m1/gateways/G/operations/7");
    settings.setFotaDescriptor(5);
    settings.setFotaFile("/var/run/.fota/image.bin");
    settings.setScheduleSource(ScheduleSource::KELP);
    settings.addEndDeviceDeveui(Eui64(0x0080000000000001ull));
    settings.addEndDeviceDeveui(Eui64(0x0080000000000002ull));
    settings.setMulticastDeveui(Eui64(0x008000ff01020304ull));
    settings.setTransmissionType(TransmissionType::Message);
    settings.setBrowserTimeBias(-60);
    settings.setLaunchTimeFromSetupTime(60);
    settings.setSetupTimeFromScheduledTime(0);
    settings.setScheduleFilename("mcm_00000001");
    settings.setMessagePayloadFile("payloads.txt");
    settings.setMessagePayload("0102");
    settings.setMessageFormat(MessageFormat::Hexadecimal);
    settings.setMessagePort(10);
    settings.setSleepTime(1500);
    settings.setPsleepTime(4000);
    settings.setSsleepTime(1000);
    settings.setKeepLog(false);
    settings.setScheduledTimeSinceUnixEpoch(1700000000);
    settings.setMaxPacketSize(100);  // never saved

    const std::string expected =
        R"({"scheduledTimeSinceUnixEpoch":1700000000,"keep_log":false,"ssleep_time":1000,"psleep_time":4000,)"
        R"("sleep_time":1500,"multicastMessage":{"messagePort":10,"messageFormat":"Hexadecimal",)"
        R"("messagePayload":"0102","messagePayloadFile":"payloads.txt"},"schedule_filename":"mcm_00000001",)"
        R"("setupTimeFromScheduledTime":0,"launchTimeFromSetupTime":60,"browserTimeBias":4294967236,)"
        R"("transmission_type":"Message","multicastDeveui":"00-80-00-ff-01-02-03-04",)"
        R"("endDeviceDeveuis":["00-80-00-00-00-00-00-01","00-80-00-00-00-00-00-02"],"schedule_source":"KELP",)"
        R"("fotaFile":"/var/run/.fota/image.bin","fotaDescriptor":5,"kelpPath":"m1/gateways/G/operations/7",)"
        R"("multicastSessionType":"B","multicastAddress":4040823348,"multicastGroupID":2,"networkID":19,)"
        R"("setupWaitTime":30,"maxSessionSeconds":16,"multicastSessionTimeout":4,)"
        R"("multicastSessionPeriodicity":4294967295,"fragmentationMaxParity":300,"fragmentationSetupMargin":5})";
    writeBoardFile(SETTINGS_FILE, "an older file");
    ASSERT_TRUE(settings.saveToFile(SETTINGS_FILE));
    EXPECT_EQ(expected, NRV::Testing::readBoardFile(SETTINGS_FILE));

    ToolSettings loaded;
    ASSERT_TRUE(loaded.loadFromFile(SETTINGS_FILE));
    // MAX_PACKET_SIZE is the one present field not saved, so it is masked out before comparing.
    EXPECT_EQ(settings.presenceMask() & ~static_cast<uint32_t>(ToolSettings::MAX_PACKET_SIZE), loaded.presenceMask());
    EXPECT_EQ(settings.messagePresenceMask(), loaded.messagePresenceMask());
    EXPECT_EQ(-60, loaded.getBrowserTimeBias());
    EXPECT_EQ(-1, loaded.getMulticastSessionPeriodicity());
    EXPECT_EQ(expected, loaded.toJson());
}

// A failed save leaves no file, so a later load of that path fails too.
TEST(ToolSettingsFile, AnUnwritableFileIsReportedAndLeavesNothing) {
    ToolSettings settings;
    settings.setSleepTime(1);
    LogCapture log;
    EXPECT_FALSE(settings.saveToFile("/no/such/folder/settings"));
    EXPECT_TRUE(log.contains("ERROR")) << log.text();
    ToolSettings loaded;
    EXPECT_FALSE(loaded.loadFromFile("/no/such/folder/settings"));
}

// Defaults and checks. The multicast address and DevEUI are generated
// against an empty network server.
class ToolSettingsDefaults : public ::testing::Test {
protected:
    // Both list commands answer with empty JSON arrays, so generated multicast values are chosen
    // against no existing sessions or devices.
    void SetUp() override {
        NRV::Testing::RadioctlStandIn()
            .reply("session list json", "[]")
            .reply("device list json", "[]")
            .install();
        // NetworkSettings is a single shared instance. Its netId is saved, set to 0x13 so the
        // generated network id is known, and restored in TearDown.
        m_netId = NRV::LoRa::NetworkSettings::instance().netId;
        NRV::LoRa::NetworkSettings::instance().netId = 0x13;
    }
    void TearDown() override { NRV::LoRa::NetworkSettings::instance().netId = m_netId; }

    // A message run with a payload, which validates unless a case adds a fault.
    static ToolSettings messageRun() {
        ToolSettings settings;
        settings.setTransmissionType(TransmissionType::Message);
        settings.setMessagePayload("0102");
        return settings;
    }

private:
    int32_t m_netId = 0;
};

// applyDefaultsAndValidate fills only absent fields. Multicast defaults such as address, DevEUI,
// session type and setup wait come only with a supported transmission type.
TEST_F(ToolSettingsDefaults, FillsOnlyAbsentFields) {
    struct Case {
        const char* name;
        std::function<void(ToolSettings&)> given;
        std::function<void(const ToolSettings&)> check;
    };
    const Case cases[] = {
        {"nothing given", [](ToolSettings&) {},
         [](const ToolSettings& s) {
             EXPECT_TRUE(s.hasScheduledTimeSinceUnixEpoch());
             EXPECT_EQ(0, s.getSetupTimeFromScheduledTime());
             EXPECT_EQ(60, s.getLaunchTimeFromSetupTime());
             EXPECT_TRUE(s.getKeepLog());
             EXPECT_EQ(1000u, s.getSsleepTime());
             EXPECT_EQ(4000u, s.getPsleepTime());
             EXPECT_EQ(1500u, s.getSleepTime());
             // The default packet size is 0, and a value above 242 is reset to 0 as well.
             EXPECT_TRUE(s.hasMaxPacketSize());
             EXPECT_EQ(0u, s.getMaxPacketSize());
             // No transmission type: nothing of the multicast defaults.
             EXPECT_FALSE(s.hasMulticastAddress());
             EXPECT_FALSE(s.hasMulticastDeveui());
             EXPECT_FALSE(s.hasMulticastSessionType());
         }},
        {"given values stay",
         [](ToolSettings& s) {
             s.setScheduledTimeSinceUnixEpoch(5);
             s.setKeepLog(false);
             s.setSleepTime(7);
             s.setMaxPacketSize(242);
         },
         [](const ToolSettings& s) {
             EXPECT_EQ(5, s.getScheduledTimeSinceUnixEpoch());
             EXPECT_FALSE(s.getKeepLog());
             EXPECT_EQ(7u, s.getSleepTime());
             EXPECT_EQ(242u, s.getMaxPacketSize());
         }},
        {"packet size above the largest", [](ToolSettings& s) { s.setMaxPacketSize(243); },
         [](const ToolSettings& s) { EXPECT_EQ(0u, s.getMaxPacketSize()); }},
        {"lower-case type runs no multicast defaults",
         [](ToolSettings& s) { s.setTransmissionType(TransmissionType::Unsupported); },
         [](const ToolSettings& s) {
             EXPECT_FALSE(s.hasMulticastAddress());
             EXPECT_FALSE(s.hasSetupWaitTime());
         }},
        {"message run",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePayloadFile("payloads.txt");
             s.setLaunchTimeFromSetupTime(90);
         },
         [](const ToolSettings& s) {
             // The generated address keeps 0xF0DA in its top 16 bits and the DevEUI keeps
             // 0x008000ff in its top 32; only those fixed bits are checked.
             EXPECT_EQ(0xF0DA0000u, s.getMulticastAddress() & 0xFFFF0000u);
             EXPECT_EQ(0x13u, s.getNetworkID());
             EXPECT_EQ(0x008000ff00000000ull, s.getMulticastDeveui().value() & 0xFFFFFFFF00000000ull);
             EXPECT_EQ('C', s.getMulticastSessionType());
             // With no setup wait given, it follows launchTimeFromSetupTime: 90 here, while a
             // negative offset gives 0.
             EXPECT_EQ(90u, s.getSetupWaitTime());
             EXPECT_FALSE(s.hasFragmentationMaxParity());
         }},
        {"given multicast values stay",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePayload("01");
             s.setMulticastAddress(0x01020304);
             s.setNetworkID(0);
             s.setMulticastDeveui(Eui64(1));
             s.setMulticastSessionType('B');
             s.setSetupWaitTime(0);
         },
         [](const ToolSettings& s) {
             EXPECT_EQ(0x01020304u, s.getMulticastAddress());
             EXPECT_EQ(0u, s.getNetworkID());
             EXPECT_EQ(Eui64(1), s.getMulticastDeveui());
             EXPECT_EQ('B', s.getMulticastSessionType());
             EXPECT_EQ(0u, s.getSetupWaitTime());
         }},
        {"class check is case-sensitive",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePayload("01");
             // A lower-case 'b' is not a known class, so the default 'C' replaces it.
             s.setMulticastSessionType('b');
         },
         [](const ToolSettings& s) { EXPECT_EQ('C', s.getMulticastSessionType()); }},
        {"negative launch offset waits not at all",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePayload("01");
             s.setLaunchTimeFromSetupTime(-10);
         },
         [](const ToolSettings& s) { EXPECT_EQ(0u, s.getSetupWaitTime()); }},
        {"firmware run",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::FOTA);
             s.setFotaFile("image.bin");
         },
         [](const ToolSettings& s) {
             // A firmware run gets a default fragmentation maximum parity of 300.
             EXPECT_EQ(300u, s.getFragmentationMaxParity());
             EXPECT_TRUE(s.hasMulticastAddress());
         }},
        {"unknown schedule source stays present as unknown",
         [](ToolSettings& s) { s.setScheduleSource(static_cast<ScheduleSource>(7)); },
         [](const ToolSettings& s) {
             // A schedule source outside the enumeration stays present but reads back as Unknown.
             EXPECT_TRUE(s.hasScheduleSource());
             EXPECT_EQ(ScheduleSource::Unknown, s.getScheduleSource());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolSettings settings;
        c.given(settings);
        ASSERT_NO_THROW(settings.applyDefaultsAndValidate());
        c.check(settings);
    }
}

// Failures throw InvalidSettingsError naming the problem, after the defaults reached so far have
// already been applied.
TEST_F(ToolSettingsDefaults, RefusesWhatCannotRunAndKeepsTheDefaultsAppliedSoFar) {
    struct Case {
        const char* name;
        std::function<void(ToolSettings&)> given;
        const char* error;
    };
    const Case cases[] = {
        {"message without payload", [](ToolSettings& s) { s.setTransmissionType(TransmissionType::Message); },
         "No multicast payload"},
        {"message with only a port",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePort(10);
         },
         "No multicast payload"},
        {"firmware without file", [](ToolSettings& s) { s.setTransmissionType(TransmissionType::FOTA); },
         "No FOTA file"},
        {"group id 4",
         [](ToolSettings& s) {
             s.setTransmissionType(TransmissionType::Message);
             s.setMessagePayload("01");
             s.setMulticastGroupID(4);
         },
         "multicastGroupID out of range"},
        {"cloud run without path", [](ToolSettings& s) { s.setScheduleSource(ScheduleSource::KELP); },
         "KELP path not provided"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolSettings settings;
        c.given(settings);
        try {
            settings.applyDefaultsAndValidate();
            ADD_FAILURE() << "no error";
        } catch (const NRV::InvalidSettingsError& error) {
            EXPECT_STREQ(c.error, error.what());
        }
        // The 1500 sleep-time default is set before any check can fail, so it holds after each
        // refusal.
        EXPECT_EQ(1500u, settings.getSleepTime());
    }

    ToolSettings groupFour = messageRun();
    groupFour.setMulticastGroupID(4);
    EXPECT_THROW(groupFour.applyDefaultsAndValidate(), NRV::InvalidSettingsError);
    // The multicast address is generated before the group id check fails, but the DevEUI is never
    // reached.
    EXPECT_TRUE(groupFour.hasMulticastAddress());  // generated before the check
    EXPECT_FALSE(groupFour.hasMulticastDeveui());
}

}  // namespace
